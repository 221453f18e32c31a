#!/usr/bin/env bash
# The Windows Installer package, installed under Wine as a deployment tool
# does: silently, with msiexec.
#   windows_msi.sh <width> <wine-run> <build dir> <package.msi> <upgrade.msi> [<other width.msi>]
# <width> is 32 or 64: the package's, whose Program Files folder and
# registry view are the ones checked (<wine-run> runs a prefix of that
# width). <upgrade.msi> is the same package with a higher version. The
# steps run in one Wine prefix, one after the other:
#   0. a DELAY that is not a whole number from 25 to 4095 is refused before
#      anything is written: an administrator's DELAY stays, nothing installed;
#   1. install with DELAY=25: exactly the runtime files, the build's own, and
#      the DELAY value (in the 64-bit view alone for the 64-bit package); the
#      product named with its width, its InstallLocation the folder; the
#      installed torva-host.exe loads the installed connector;
#   2. upgrade (DELAY not given again): one product, of the new version, its
#      files put back (a damaged one is replaced), DELAY kept; an older
#      package then refuses to install;
#   3. uninstall: no folder, no DELAY value, no product left;
#   4. install with ADDLOCAL=Sdk and no DELAY: the development files too and
#      no DELAY value; a DELAY an administrator sets meanwhile outlives the
#      uninstall;
#   5. (64-bit, given the 32-bit package) the two packages have upgrade
#      codes and component GUIDs of their own, and installing one leaves the
#      other installed, each in its own folder.
# From the environment: TORVA_VERSION, TORVA_UPGRADE_VERSION.
set -euo pipefail

fail() { echo "FAIL: $*" >&2; exit 1; }

width=$1 wine_run=$2 build_dir=$3 package=$4 upgrade=$5 other_width=${6:-}
# The registry view of the package's settings, and the other view, which the
# package leaves alone (none in a 32-bit prefix).
case $width in
  32) view=() other_view=() ;;
  64) view=(/reg:64) other_view=(/reg:32) ;;
  *) fail "the width is 32 or 64, not $width" ;;
esac
settings_key='HKLM\SOFTWARE\opos_common\torva'
installer_key='HKLM\SOFTWARE\torvaConnector'
uninstall_key='HKLM\Software\Microsoft\Windows\CurrentVersion\Uninstall'

wine_text() { "$wine_run" "$@" | tr -d '\r'; }

msiexec() { "$wine_run" msiexec "$@" </dev/null; }

program_files=$(wine_text cmd /c echo %ProgramFiles%)
install_dir=$(wine_text winepath -u "$program_files\\torvaConnector")
install_dir=${install_dir%/}
package_file=$package
package=$(wine_text winepath -w "$package")
upgrade=$(wine_text winepath -w "$upgrade")
other_install_dir=
if [ -n "$other_width" ]; then
  other_width_file=$other_width
  other_width=$(wine_text winepath -w "$other_width")
  other_install_dir=$(wine_text winepath -u "$(wine_text cmd /c echo '%ProgramFiles(x86)%')\\torvaConnector")
  other_install_dir=${other_install_dir%/}
fi

# "<type> <data>" of the DELAY value in the package's view (or in the view
# given, /reg:32 or /reg:64), or nothing when there is none.
delay_value() {
  local in_view=("${view[@]}")
  [ $# = 0 ] || in_view=("$@")
  wine_text reg query "$settings_key" /v DELAY "${in_view[@]}" 2>/dev/null | awk '$1 == "DELAY" { print $2, $3 }' || true
}

product_name="torvaConnector ($width-bit)"

# "<product code> <version> <install location>" of each installed product of
# the package's name (given "any": of any name an earlier build gave it),
# listed in the prefix's own registry view or in $uninstall_view (/reg:32:
# a 32-bit product in a 64-bit prefix).
uninstall_view=
installed_products() {
  # shellcheck disable=SC2086
  wine_text reg query "$uninstall_key" /s $uninstall_view 2>/dev/null | awk -v product="$product_name" -v any="${1:-}" '
    function show() { if (name == product || (any && name ~ /^torvaConnector/)) print code, version, location }
    function data() { text = $0; sub(/^[ \t]*[A-Za-z]+[ \t]+REG_[A-Z_]+[ \t]*/, "", text); return text }
    /^HKEY/ { show(); code = $0; sub(/.*\\/, "", code); name = ""; version = ""; location = "" }
    $1 == "DisplayName" { name = data() }
    $1 == "DisplayVersion" { version = $3 }
    $1 == "InstallLocation" { location = data() }
    END { show() }' || true
}

installed_versions() { installed_products | awk '{ print $2 }'; }

installed_files() { (cd "$install_dir" && find . -type f | sed 's|^\./||' | LC_ALL=C sort); }

runtime_files="LICENSE
TorvaKeyHook.dll
torva-host.exe
torvaConnector.dll"
sdk_files="bindings/dotnet/TorvaConnector.cs
examples/simulated_host.c
examples/simulated_host.py
examples/windows_host.c
host-guide.md
include/torva/connector.h
include/torva/queue_abi.h
lib/TorvaKeyHook.dll.a
lib/torvaConnector.def
lib/torvaConnector.dll.a
lib/torvaConnector.lib"

expect_files() {
  local expected actual
  expected=$(LC_ALL=C sort <<<"$1")
  [ -d "$install_dir" ] || fail "$2: no folder $install_dir"
  actual=$(installed_files)
  [ "$actual" = "$expected" ] || fail "$2: the installed files differ:"$'\n'"$(diff <(echo "$expected") <(echo "$actual") || true)"
}

expect_build_files() {
  local file
  for file in torvaConnector.dll TorvaKeyHook.dll torva-host.exe; do
    cmp -s "$install_dir/$file" "$build_dir/$file" || fail "$1: the installed $file is not this build's"
  done
}

expect_delay() {
  local actual
  actual=$(delay_value)
  [ "$actual" = "$1" ] || fail "$2: DELAY is \"$actual\", expected \"$1\""
}

expect_versions() {
  local actual
  actual=$(installed_versions)
  [ "$actual" = "$1" ] || fail "$2: installed versions \"$actual\", expected \"$1\""
}

expect_nothing_installed() {
  [ ! -e "$install_dir" ] || fail "$1: $install_dir is left:"$'\n'"$(installed_files)"
  ! wine_text reg query "$installer_key" "${view[@]}" >/dev/null 2>&1 || fail "$1: $installer_key is left"
  expect_versions "" "$1"
}

# The prefix may hold what a failed run left, of packages built before
# (each build has its own product code): remove every installation of the
# product and what it may have left, in either registry view, before the run
# and after it.
clean_up() {
  local code version
  installed_products any | while read -r code version _; do
    msiexec /x "$code" /qn >/dev/null 2>&1 || true
  done
  if [ -n "$other_install_dir" ]; then
    uninstall_view=/reg:32 installed_products any | while read -r code version _; do
      msiexec /x "$code" /qn >/dev/null 2>&1 || true
    done
  fi
  "$wine_run" reg delete "$settings_key" /v DELAY /f "${view[@]}" >/dev/null 2>&1 || true
  if [ ${#other_view[@]} -gt 0 ]; then
    "$wine_run" reg delete "$settings_key" /v DELAY /f "${other_view[@]}" >/dev/null 2>&1 || true
    "$wine_run" reg delete "$installer_key" /f "${other_view[@]}" >/dev/null 2>&1 || true
  fi
  "$wine_run" reg delete "$installer_key" /f "${view[@]}" >/dev/null 2>&1 || true
  rm -rf "$install_dir"
  [ -z "$other_install_dir" ] || rm -rf "$other_install_dir"
}
clean_up
trap clean_up EXIT
expect_nothing_installed "before the first install"
expect_delay "" "before the first install"

# 0. A DELAY out of range or not a number, with an administrator's value set.
"$wine_run" reg add "$settings_key" /v DELAY /t REG_DWORD /d 100 /f "${view[@]}" >/dev/null
for bad_delay in abc 24 4096 99999 -5 25ms; do
  if msiexec /i "$package" /qn DELAY=$bad_delay; then fail "install with DELAY=$bad_delay succeeded"; fi
  expect_nothing_installed "install with DELAY=$bad_delay"
  expect_delay "REG_DWORD 0x64" "install with DELAY=$bad_delay"
done
"$wine_run" reg delete "$settings_key" /v DELAY /f "${view[@]}" >/dev/null

# 1. Install with the DELAY setting.
msiexec /i "$package" /qn DELAY=25 || fail "install exited with $?"
expect_files "$runtime_files" "install"
expect_build_files "install"
expect_delay "REG_DWORD 0x19" "install with DELAY=25"
if [ ${#other_view[@]} -gt 0 ]; then
  [ -z "$(delay_value "${other_view[@]}")" ] || fail "install with DELAY=25: a DELAY in the other registry view"
fi
expect_versions "$TORVA_VERSION" "install"
location=$(installed_products | cut -d' ' -f3-)
[ "$location" = "$program_files\\torvaConnector\\" ] ||
  fail "install: InstallLocation is \"$location\", expected \"$program_files\\torvaConnector\\\""
# No keyboard under Wine: Open fails with ERROR_DEVICE_NOT_CONNECTED, which
# only the connector itself reports.
host_status=0
host_output=$(wine_text "$install_dir/torva-host.exe" open 2>&1) || host_status=$?
[ "$host_status" = 1 ] && grep -q -- '-> 0 (failed), last error 1167' <<<"$host_output" ||
  fail "the installed torva-host.exe open exited with $host_status:"$'\n'"$host_output"

# 2. Upgrade, without DELAY on the command line.
echo "damaged" >>"$install_dir/torva-host.exe"
msiexec /i "$upgrade" /qn || fail "upgrade exited with $?"
expect_versions "$TORVA_UPGRADE_VERSION" "upgrade"
expect_files "$runtime_files" "upgrade"
expect_build_files "upgrade"
expect_delay "REG_DWORD 0x19" "upgrade without DELAY"
if msiexec /i "$package" /qn; then fail "the older package installed over the newer one"; fi
expect_versions "$TORVA_UPGRADE_VERSION" "downgrade"

# 3. Uninstall.
msiexec /x "$upgrade" /qn || fail "uninstall exited with $?"
expect_nothing_installed "uninstall"
expect_delay "" "uninstall"

# 4. Every feature, no DELAY; an administrator's DELAY is not the package's.
msiexec /i "$package" /qn ADDLOCAL=Sdk || fail "install with ADDLOCAL=Sdk exited with $?"
expect_files "$runtime_files"$'\n'"$sdk_files" "install with ADDLOCAL=Sdk"
expect_delay "" "install without DELAY"
"$wine_run" reg add "$settings_key" /v DELAY /t REG_DWORD /d 100 /f "${view[@]}" >/dev/null
msiexec /x "$package" /qn || fail "uninstall exited with $?"
expect_nothing_installed "uninstall after ADDLOCAL=Sdk"
expect_delay "REG_DWORD 0x64" "uninstall with an administrator's DELAY"

# 5. Both widths side by side.
if [ -n "$other_width" ]; then
  guids() {  # <package file>: its upgrade code and component GUIDs, one a line
    msiinfo export "$1" Property | awk -F'\t' '$1 == "UpgradeCode" { print $2 }'
    msiinfo export "$1" Component | awk -F'\t' 'NR > 3 { print $2 }'
  }
  shared=$(comm -12 <(guids "$package_file" | LC_ALL=C sort) <(guids "$other_width_file" | LC_ALL=C sort))
  [ -z "$shared" ] || fail "both widths' packages use:"$'\n'"$shared"
  [ "$(guids "$package_file" | grep -c .)" -gt 1 ] || fail "msiinfo shows no upgrade code or components"

  msiexec /i "$package" /qn || fail "install beside the other width exited with $?"
  msiexec /i "$other_width" /qn || fail "install of the other width exited with $?"
  expect_versions "$TORVA_VERSION" "this width, the other installed beside it"
  product_name="torvaConnector (32-bit)" uninstall_view=/reg:32 expect_versions "$TORVA_VERSION" "the other width, installed beside this one"
  expect_files "$runtime_files" "the other width installed beside this one"
  [ -f "$other_install_dir/torvaConnector.dll" ] || fail "the other width's folder $other_install_dir is missing"
  msiexec /x "$other_width" /qn || fail "uninstall of the other width exited with $?"
  expect_versions "$TORVA_VERSION" "the other width uninstalled"
  product_name="torvaConnector (32-bit)" uninstall_view=/reg:32 expect_versions "" "the other width uninstalled"
  msiexec /x "$package" /qn || fail "uninstall exited with $?"
  expect_nothing_installed "both widths uninstalled"
fi

echo "the MSI installs, upgrades and uninstalls"
