#!/usr/bin/env bash
# The verdict on a test-image run (scripts/ktest-verdict.sh) against a table
# of serial outputs and QEMU statuses, including the disagreements that no
# real run produces on purpose.
set -uo pipefail
verdict=$(cd "$(dirname "$0")/../../scripts" && pwd)/ktest-verdict.sh
tmp=$(mktemp); trap 'rm -f "$tmp"' EXIT
bad=0
# expect (pass|fail) | QEMU status | reason printed on failure | output lines
check() {
  local expect=$1 rc=$2 reason=$3; shift 3
  printf '%s\n' "$@" >"$tmp"
  local msg got
  msg=$("$verdict" "$tmp" "$rc" verdict 2>&1) && got=pass || got=fail
  if [ "$got" != "$expect" ] || ! grep -qF -- "$reason" <<<"$msg"; then
    echo "harness-verdict: [$*] status $rc: $got ($msg), expected $expect ($reason)" >&2
    bad=1
  fi
}
ok='[    0.100000] ktest: ok a.one'
check pass 0 "1 passed" "$ok" '[    0.100001] ktest: 1 passed, 0 failed'
check pass 0 "1 passed" "$ok" $'ktest: 1 passed, 0 failed\r'
check fail 1 "QEMU ended with status 1" "$ok" 'ktest: 1 passed, 0 failed'
check fail 0 "1 case(s) failed" 'ktest: FAIL a.one' 'ktest: 0 passed, 1 failed'
check fail 1 "1 case(s) failed" "$ok" 'ktest: FAIL a.two' 'ktest: 1 passed, 1 failed'
check fail 0 "no case ran" 'ktest: 0 passed, 0 failed'
check fail 0 "no closing line" "$ok" 'reboot: Power down'
check fail 0 "no closing line" ''
check fail 124 "timed out" "$ok" 'ktest: 1 passed, 0 failed'
check fail 0 "disagrees" "$ok" 'ktest: 2 passed, 0 failed'
check fail 0 "disagrees" "$ok" 'ktest: FAIL a.two' 'ktest: 1 passed, 0 failed'
# The last closing line counts (a machine that booted twice).
check fail 0 "1 case(s) failed" "$ok" 'ktest: 1 passed, 0 failed' 'ktest: 0 passed, 1 failed'
[ $bad -eq 0 ] && echo "harness-verdict: every verdict as expected"
exit $bad
