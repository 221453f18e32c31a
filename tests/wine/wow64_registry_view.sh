#!/usr/bin/env bash
# The 32-bit connector on 64-bit Windows reads DELAY from the 32-bit registry
# view, where its installer writes it. A 32-bit prefix has one view only, so
# this runs the 32-bit scenarios that read DELAY in a 64-bit prefix, with
# another DELAY (25 ms) planted in the 64-bit view: a connector that read
# that view would settle for 25 ms where the scenario set 100 in its own.
#   wow64_registry_view.sh <wine-run> <scenario program> <gtest filter>
set -euo pipefail

wine_run=$1 program=$2 filter=$3
export TORVA_WINE_ARCH=win64
key='HKLM\SOFTWARE\opos_common\torva'

clean_up() { "$wine_run" reg delete "$key" /v DELAY /f /reg:64 >/dev/null 2>&1 || true; }
trap clean_up EXIT
"$wine_run" reg add "$key" /v DELAY /t REG_DWORD /d 25 /f /reg:64 >/dev/null
output=$(TORVA_WINE_NATIVE_DLLS=hid,setupapi "$wine_run" "$program" --gtest_filter="$filter" 2>&1 | tr -d '\r') || {
  echo "$output"
  exit 1
}
echo "$output"
# A filter that no longer matches would pass having run nothing.
grep -q '^\[  PASSED  \] [1-9]' <<<"$output" || { echo "FAIL: no scenario matched $filter" >&2; exit 1; }
