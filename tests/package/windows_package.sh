#!/usr/bin/env bash
# The Windows ZIP package of the 32-bit or the 64-bit build (<width> 32 or
# 64: torvaConnector-<version>-win32.zip or -win64.zip).
#   windows_package.sh <width> make <cpack> <CPackConfig.cmake> <out dir> <cmake>
#       runs CPack into <out dir> (emptied first) and unpacks the zip there
#   windows_package.sh <width> contents <out dir> <objdump> <nm>
#       checks that the zip holds exactly the package's files, that the DLLs
#       and the tool are of the width (PE32 or PE32+), stripped and name their
#       symbol files, and that the MSVC import library offers the fifteen
#       exports under MSVC's cdecl names: _Open and __imp__Open for i386,
#       Open and __imp_Open (undecorated) for x64, each a short import
#       member, with no path of the build in the file
#   windows_package.sh <width> msvc-host <out dir> <source dir> <work dir> <clang> <lld-link> <llvm-dlltool> <wine-run>
#       builds tests/package/msvc_host as an MSVC project would (on x86 with
#       SafeSEH on), linked against the zip's torvaConnector.lib, and runs it
#       under Wine beside the zip's DLLs
# From the environment: TORVA_VERSION.
set -euo pipefail

fail() { echo "FAIL: $*" >&2; exit 1; }

width=$1
shift
case $width in
  32) suffix=win32 pe_magic="010b" decoration=_ msvc_target=i686-pc-windows-msvc machine=x86 dlltool_machine=i386 ;;
  64) suffix=win64 pe_magic="020b" decoration= msvc_target=x86_64-pc-windows-msvc machine=x64 dlltool_machine=i386:x86-64 ;;
  *) fail "the width is 32 or 64, not $width" ;;
esac
package=torvaConnector-$TORVA_VERSION-$suffix

expected_files() {
  cat <<LIST
$package/LICENSE
$package/bindings/dotnet/TorvaConnector.cs
$package/examples/simulated_host.c
$package/examples/simulated_host.py
$package/examples/windows_host.c
$package/host-guide.md
$package/bin/TorvaKeyHook.dll
$package/bin/TorvaKeyHook.dll.debug
$package/bin/torva-host.exe
$package/bin/torva-host.exe.debug
$package/bin/torvaConnector.dll
$package/bin/torvaConnector.dll.debug
$package/include/torva/connector.h
$package/include/torva/queue_abi.h
$package/lib/TorvaKeyHook.dll.a
$package/lib/torvaConnector.def
$package/lib/torvaConnector.dll.a
$package/lib/torvaConnector.lib
LIST
}

exports="Close EncryptType Interrupt KBAttachDevice KBFormatType Open Read Register ResetCapsLockFlag Write
kclose kinterrupt kopen kread kwrite"

make_zip() {
  local cpack=$1 config=$2 out=$3 cmake=$4
  rm -rf "$out"
  mkdir -p "$out"
  "$cpack" --config "$config" -B "$out" >"$out/cpack.log" 2>&1 || fail "cpack failed:"$'\n'"$(cat "$out/cpack.log")"
  [ -f "$out/$package.zip" ] || fail "cpack made no $package.zip: $(ls "$out")"
  (cd "$out" && "$cmake" -E tar xf "$package.zip")
}

check_contents() {
  local out=$1 objdump=$2 nm=$3
  local actual
  actual=$(cd "$out" && find "$package" -type f | LC_ALL=C sort)
  [ "$actual" = "$(expected_files | LC_ALL=C sort)" ] ||
    fail "the zip's files differ:"$'\n'"$(diff <(expected_files | LC_ALL=C sort) <(echo "$actual") || true)"

  local dll sections link
  for dll in torvaConnector.dll TorvaKeyHook.dll torva-host.exe; do
    grep -q "^Magic[[:space:]]*${pe_magic}[[:space:]]" <<<"$("$objdump" -p "$out/$package/bin/$dll")" ||
      fail "$dll is not a $width-bit image (PE magic $pe_magic)"
    sections=$("$objdump" -h "$out/$package/bin/$dll")
    ! grep -q '\.debug_info' <<<"$sections" || fail "$dll still holds its debugging information"
    grep -q '\.gnu_debuglink' <<<"$sections" || fail "$dll names no symbol file"
    # The section's hex columns, joined: the file name, its NUL, padding and the CRC. (Its text
    # column shows a CRC byte 0x20 as a blank, so it cannot be split into fields.)
    link=$("$objdump" -s -j .gnu_debuglink "$out/$package/bin/$dll" |
      awk -F'  ' '/^ [0-9a-f]+ / { sub(/^ [0-9a-f]+ /, "", $1); gsub(/ /, "", $1); printf "%s", $1 }')
    [[ $link == "$(printf '%s' "$dll.debug" | od -An -tx1 -v | tr -d ' \n')00"* ]] ||
      fail "$dll names another symbol file"
    "$objdump" -h "$out/$package/bin/$dll.debug" | grep -q '\.debug_info' || fail "$dll.debug holds no symbols"
  done

  local symbols name
  symbols=$("$nm" "$out/$package/lib/torvaConnector.lib")
  for name in $exports; do
    grep -q " T $decoration$name\$" <<<"$symbols" || fail "torvaConnector.lib has no $decoration$name"
    grep -q " I __imp_$decoration$name\$" <<<"$symbols" || fail "torvaConnector.lib has no __imp_$decoration$name"
  done
  [ "$(grep -c ' I __imp_' <<<"$symbols")" = 15 ] || fail "torvaConnector.lib offers more than the fifteen exports"
  # A long-form member is an object of its own, named after the file it was
  # made into (lib_torvaConnector_lib_s00005.o); the short form names the DLL.
  local members
  members=$(sed -n 's/^\(.*\):$/\1/p' <<<"$symbols" | grep -v '^torvaConnector\.dll$' || true)
  [ -z "$members" ] || fail "torvaConnector.lib holds long-form members:"$'\n'"$(head -3 <<<"$members")"
  echo "the zip holds the package's files"
}

# The host is linked with the package's import library only; kernel32.lib,
# which an MSVC installation would give, is made from the host's own list.
check_msvc_host() {
  local out=$1 source=$2 work=$3 clang=$4 lld_link=$5 dlltool=$6 wine_run=$7
  local host=$source/tests/package/msvc_host
  rm -rf "$work"
  mkdir -p "$work"
  # The list names the x86 stdcall decoration (ExitProcess@4); x64 has none.
  if [ "$width" = 32 ]; then
    cp "$host/kernel32.def" "$work/kernel32.def"
  else
    sed 's/@[0-9]*$//' "$host/kernel32.def" >"$work/kernel32.def"
  fi
  "$dlltool" -m "$dlltool_machine" -k -d "$work/kernel32.def" -l "$work/kernel32.lib" || fail "no kernel32.lib"
  "$clang" --target="$msvc_target" -std=c89 -pedantic -Wall -Wextra -Werror -O1 -fno-builtin \
    -I"$out/$package/include" -c "$host/msvc_host.c" -o "$work/msvc_host.obj" || fail "the host does not compile"
  local safeseh=()
  [ "$width" = 32 ] && safeseh=(/safeseh)
  "$lld_link" /nologo "${safeseh[@]}" /nodefaultlib /entry:HostMain /subsystem:console /machine:"$machine" \
    /out:"$work/msvc_host.exe" "$work/msvc_host.obj" "$out/$package/lib/torvaConnector.lib" "$work/kernel32.lib" ||
    fail "lld-link${safeseh[*]:+ ${safeseh[*]}} refuses torvaConnector.lib"
  cp "$out/$package/bin/torvaConnector.dll" "$out/$package/bin/TorvaKeyHook.dll" "$work/"
  local output status=0
  output=$(cd "$work" && "$wine_run" ./msvc_host.exe 2>&1 | tr -d '\r') || status=$?
  [ "$status" = 0 ] || fail "the MSVC-built host exited with $status:"$'\n'"$output"
  echo "$output"
}

case $1 in
  make) make_zip "$2" "$3" "$4" "$5" ;;
  contents) check_contents "$2" "$3" "$4" ;;
  msvc-host) check_msvc_host "$2" "$3" "$4" "$5" "$6" "$7" "$8" ;;
  *) fail "unknown step $1" ;;
esac
