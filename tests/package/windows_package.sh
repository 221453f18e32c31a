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
#       Open and __imp_Open (undecorated) for x64
# From the environment: TORVA_VERSION.
set -euo pipefail

fail() { echo "FAIL: $*" >&2; exit 1; }

width=$1
shift
case $width in
  32) suffix=win32 pe_magic="010b" decoration=_ ;;
  64) suffix=win64 pe_magic="020b" decoration= ;;
  *) fail "the width is 32 or 64, not $width" ;;
esac
package=torvaConnector-$TORVA_VERSION-$suffix

expected_files() {
  cat <<LIST
$package/LICENSE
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

  local dll sections
  for dll in torvaConnector.dll TorvaKeyHook.dll torva-host.exe; do
    grep -q "^Magic[[:space:]]*${pe_magic}[[:space:]]" <<<"$("$objdump" -p "$out/$package/bin/$dll")" ||
      fail "$dll is not a $width-bit image (PE magic $pe_magic)"
    sections=$("$objdump" -h "$out/$package/bin/$dll")
    ! grep -q '\.debug_info' <<<"$sections" || fail "$dll still holds its debugging information"
    grep -q '\.gnu_debuglink' <<<"$sections" || fail "$dll names no symbol file"
    # The section's text column, its lines joined: the file name, NULs (as dots) and the CRC.
    "$objdump" -s -j .gnu_debuglink "$out/$package/bin/$dll" | awk '/^ [0-9a-f]+ / { printf "%s", $NF }' |
      grep -q "^$dll\.debug\." || fail "$dll names another symbol file"
    "$objdump" -h "$out/$package/bin/$dll.debug" | grep -q '\.debug_info' || fail "$dll.debug holds no symbols"
  done

  local symbols name
  symbols=$("$nm" "$out/$package/lib/torvaConnector.lib")
  for name in $exports; do
    grep -q " T $decoration$name\$" <<<"$symbols" || fail "torvaConnector.lib has no $decoration$name"
    grep -q " I __imp_$decoration$name\$" <<<"$symbols" || fail "torvaConnector.lib has no __imp_$decoration$name"
  done
  [ "$(grep -c ' I __imp_' <<<"$symbols")" = 15 ] || fail "torvaConnector.lib offers more than the fifteen exports"
  echo "the zip holds the package's files"
}

case $1 in
  make) make_zip "$2" "$3" "$4" "$5" ;;
  contents) check_contents "$2" "$3" "$4" ;;
  *) fail "unknown step $1" ;;
esac
