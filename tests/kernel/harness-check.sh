#!/usr/bin/env bash
# Runs a command that must fail: a check of the test harness itself. Passes
# when the command ends with the expected status and printed every expected
# text. Runs get a short timeout, so a run that the harness failed to end at
# once shows up as status 124 rather than as the expected one.
# Usage: harness-check.sh STATUS TEXT... -- COMMAND [ARGS...]
set -uo pipefail
want=$1; shift
texts=()
while [ $# -gt 0 ] && [ "$1" != "--" ]; do texts+=("$1"); shift; done
[ "${1:-}" = "--" ] && shift
export KTEST_TIMEOUT=${KTEST_TIMEOUT:-30}
out=$("$@" 2>&1 </dev/null)
rc=$?
printf '%s\n' "$out"
fail() { echo "harness-check: $*" >&2; exit 1; }
[ "$rc" -eq "$want" ] || fail "status $rc, expected $want"
for t in "${texts[@]}"; do
  grep -qF -- "$t" <<<"$out" || fail "never printed: $t"
done
echo "harness-check: failed as it must (status $rc)"
