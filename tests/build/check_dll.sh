#!/bin/sh
# Usage: check_dll.sh <dll> <def> [<dll> <def> ...]
# Each DLL must be a PE32+ x86-64 DLL whose named exports are exactly the .def's,
# and whose imports are system DLLs only.
set -u
# Every DLL the two libraries may import. A run time that is not inside the DLL
# (libstdc++, libgcc, winpthread, a compiler's own CRT) is missing on a user's
# machine, so anything else fails.
allowed="kernel32.dll user32.dll advapi32.dll msvcrt.dll rpcrt4.dll dwmapi.dll"
is_allowed() {
  for system in $allowed; do [ "$system" = "$1" ] && return 0; done
  return 1
}
status=0
fail() { echo "FAIL: $*"; status=1; }
while [ $# -ge 2 ]; do
  dll=$1; def=$2; shift 2
  dump=$(${OBJDUMP} -p "$dll") || { fail "$dll: objdump failed"; continue; }
  echo "$dump" | grep -q "file format pei-x86-64" || fail "$dll: not PE32+ x86-64"
  echo "$dump" | grep -q "^Magic.*020b" || fail "$dll: not a PE32+ image"
  echo "$dump" | grep -A16 "^Characteristics" | grep -q "^[[:space:]]*DLL$" || fail "$dll: not flagged as a DLL"
  expected=$(sed -n '/^EXPORTS/,$p' "$def" | sed '1d' | awk 'NF {print $1}' | sort)
  actual=$(echo "$dump" | sed -n '/\[Ordinal\/Name Pointer\] Table/,/^$/p' | \
    sed '1d' | sed -n 's/.*\] //p' | sort)
  [ "$expected" = "$actual" ] || fail "$dll: exports differ
expected:
$expected
actual:
$actual"
  # Every DLL imports KERNEL32: without it the import table was not read at all.
  echo "$dump" | grep -qi "DLL Name: KERNEL32.dll" || fail "$dll: no import table read"
  for name in $(echo "$dump" | sed -n 's/^[[:space:]]*DLL Name: //p'); do
    is_allowed "$(echo "$name" | tr '[:upper:]' '[:lower:]')" ||
      fail "$dll imports $name, which is not a system DLL it may use"
  done
  echo "$dll imports:"; echo "$dump" | grep "DLL Name:" | sed 's/^/  /'
  # Ordinals fixed in the .def must hold: ordinal = base + address-table index.
  base=$(echo "$dump" | awk '/^Ordinal Base/ {print $3; exit}')
  for pair in $(sed -n '/^EXPORTS/,$p' "$def" | awk '$2 ~ /^@/ {print $1 $2}'); do
    name=${pair%@*}; ord=${pair#*@}
    index=$(echo "$dump" | sed -n '/\[Ordinal\/Name Pointer\] Table/,/^$/p' | \
      sed -n "s/^[[:space:]]*\[ *\([0-9]*\)\] $name\$/\1/p")
    [ -n "$index" ] && [ $((base + index)) -eq "$ord" ] || fail "$dll: $name is not ordinal $ord"
  done
done
[ $status -eq 0 ] && echo "all DLL checks passed"
exit $status
