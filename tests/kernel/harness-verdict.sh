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
# Lock-validator reports count only in suites that announce them.
rep='[    0.050000] WARNING: possible recursive locking detected'
check fail 0 "lock validator report in a.one: $rep" "$rep" "$ok" 'ktest: 1 passed, 0 failed'
check fail 0 "in a.two: BUG: MAX_LOCKDEP_KEYS too low!" "$ok" 'BUG: MAX_LOCKDEP_KEYS too low!' \
  'ktest: ok a.two' 'ktest: 2 passed, 0 failed'
check fail 0 "after the last case: WARNING: bad unlock balance detected!" "$ok" \
  'ktest: 1 passed, 0 failed' 'WARNING: bad unlock balance detected!'
check fail 0 "in b.one: [    1.0] WARNING: HARDIRQ-safe -> HARDIRQ-unsafe lock order detected" \
  'ktest: suite a expects lock validator reports' "$rep" "$ok" \
  '[    1.0] WARNING: HARDIRQ-safe -> HARDIRQ-unsafe lock order detected' 'ktest: ok b.one' \
  'ktest: 2 passed, 0 failed'
check pass 0 "2 passed" 'ktest: suite a expects lock validator reports' "$rep" "$ok" \
  'WARNING: lock held when returning to user space!' 'ktest: ok a.two' 'ktest: 2 passed, 0 failed'
# A suite whose name only starts like the announced one gets no pass.
check fail 0 "in ab.one" 'ktest: suite a expects lock validator reports' \
  '------------[ cut here ]------------' 'DEBUG_LOCKS_WARN_ON(1)' 'ktest: ok ab.one' \
  'ktest: 1 passed, 0 failed'
check pass 0 "1 passed" 'WARNING: CPU: 0 PID: 0 at lib/bug.cpp:12' "$ok" 'ktest: 1 passed, 0 failed'
[ $bad -eq 0 ] && echo "harness-verdict: every verdict as expected"
exit $bad
