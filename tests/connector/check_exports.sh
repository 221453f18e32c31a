#!/usr/bin/env bash
# Checks a built connector's export table.
#   check_exports.sh pe  <objdump> torvaConnector.dll   32-bit Windows (PE32)
#   check_exports.sh pe+ <objdump> torvaConnector.dll   64-bit Windows (PE32+)
#   check_exports.sh elf <nm>      libtorvaConnector.so
set -euo pipefail
format=$1 tool=$2 library=$3

expected="1 Close
2 EncryptType
3 Interrupt
4 KBAttachDevice
5 KBFormatType
6 Open
7 Read
8 Register
9 ResetCapsLockFlag
10 Write
11 kclose
12 kinterrupt
13 kopen
14 kread
15 kwrite"

fail() { echo "FAIL: $*" >&2; exit 1; }

if [ "$format" = pe ] || [ "$format" = pe+ ]; then
  dump=$("$tool" -p "$library")
  # The optional header's magic: the DLL is of the width its hosts load.
  magic=$(sed -n 's/^Magic[[:space:]]*\([0-9a-f]*\).*/\1/p' <<<"$dump")
  wanted_magic=010b
  [ "$format" = pe+ ] && wanted_magic=020b
  [ "$magic" = "$wanted_magic" ] || fail "optional header magic is '$magic', not $wanted_magic ($format)"
  grep -q 'Ordinal Base 1' <<<"$dump" || fail "ordinal base is not 1"
  # "[Ordinal/Name Pointer] Table" rows: "[   0] Close"; the index plus the base is the ordinal.
  actual=$(sed -n '/\[Ordinal\/Name Pointer\] Table/,/^$/p' <<<"$dump" |
    sed -n 's/^[[:space:]]*\[[[:space:]]*\([0-9]*\)\][[:space:]]*\([^[:space:]]*\).*/\1 \2/p' |
    awk '{ print $1 + 1, $2 }')
  [ "$actual" = "$expected" ] || fail "exports differ:"$'\n'"$actual"
  # Exported entries in the address table must be 15 too (no extra ordinals).
  count=$(sed -n 's/^Export Address Table -- Ordinal Base 1$//p; s/^[[:space:]]*\[[[:space:]]*[0-9]*\] +base\[.*$/x/p' <<<"$dump" | grep -c x || true)
  [ "$count" = 15 ] || fail "address table holds $count entries"
  imports=$(sed -n 's/^[[:space:]]*DLL Name: //p' <<<"$dump" | tr 'a-z' 'A-Z' | sort -u)
  for dll in $imports; do
    case "$dll" in
      KERNEL32.DLL | USER32.DLL | ADVAPI32.DLL | HID.DLL | SETUPAPI.DLL | MSVCRT.DLL) ;;
      API-MS-WIN-CRT-*) ;;
      *) fail "imports a non-system DLL: $dll" ;;
    esac
  done
  echo "exports and imports as expected"
else
  actual=$("$tool" -D --defined-only "$library" | awk '$2 ~ /^[TtWw]$/ { print $3 }' | LC_ALL=C sort)
  wanted=$(cut -d' ' -f2 <<<"$expected" | LC_ALL=C sort)
  [ "$actual" = "$wanted" ] || fail "exports differ:"$'\n'"$actual"
  others=$("$tool" -D --defined-only "$library" | awk '$2 !~ /^[TtWw]$/ { print $3 }' | grep -v -E '^(_init|_fini|_edata|_end|__bss_start)$' || true)
  [ -z "$others" ] || fail "other exported symbols:"$'\n'"$others"
  echo "exports as expected"
fi
