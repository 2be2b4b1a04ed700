#!/bin/sh
# Runs one GoogleTest program under Wine. A program that dies can still exit 0
# under Wine, so it passes only with exit code 0 and gtest's own PASSED summary.
# Usage: run-gtest.sh <wine> <test.exe> [args...]
WINE=$1; shift
OUT=$(mktemp)
"$WINE" "$@" >"$OUT" 2>&1
rc=$?
cat "$OUT"
grep -q '^\[  PASSED  \]' "$OUT"; passed=$?
grep -q '^\[  FAILED  \]' "$OUT"; failed=$?
rm -f "$OUT"
[ $rc -eq 0 ] && [ $passed -eq 0 ] && [ $failed -ne 0 ] && exit 0
echo "test program: exit code $rc, PASSED summary $([ $passed -eq 0 ] && echo present || echo missing)"
[ $rc -ne 0 ] && exit $rc
exit 1
