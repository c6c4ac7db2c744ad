#!/usr/bin/env bash
# Judges one run of the test image from its serial output and QEMU's exit
# status. The run passed only when its closing line reads "ktest: N passed,
# 0 failed" with N above 0, the per-case lines agree with it, and QEMU ended
# with status 0. Prints the reason when it did not, and exits 1.
# Usage: ktest-verdict.sh OUTPUT-FILE QEMU-STATUS [NAME]
set -uo pipefail
out=$1; rc=$2; name=${3:-ktest}
fail() { echo "$name: FAILED: $*" >&2; exit 1; }

text=$(tr -d '\r' <"$out")
case $rc in
  124|137) fail "timed out" ;;
esac
closing=$(grep -oE 'ktest: [0-9]+ passed, [0-9]+ failed' <<<"$text" | tail -n 1)
[ -n "$closing" ] || fail "no closing line 'ktest: N passed, M failed' (QEMU status $rc)"
read -r passed failed <<<"$(sed -E 's/ktest: ([0-9]+) passed, ([0-9]+) failed/\1 \2/' <<<"$closing")"
[ "$failed" -eq 0 ] || fail "$failed case(s) failed (QEMU status $rc)"
[ "$passed" -gt 0 ] || fail "no case ran (QEMU status $rc)"
[ "$rc" -eq 0 ] || fail "QEMU ended with status $rc after '$closing'"
oks=$(grep -c 'ktest: ok ' <<<"$text")
fails=$(grep -c 'ktest: FAIL ' <<<"$text")
[ "$oks" -eq "$passed" ] && [ "$fails" -eq 0 ] ||
  fail "'$closing' disagrees with the $oks ok and $fails FAIL lines"
echo "$name: $passed passed"
