#!/usr/bin/env bash
# Judges one run of the test image from its serial output and QEMU's exit
# status. The run passed only when its closing line reads "ktest: N passed,
# 0 failed" with N above 0, the per-case lines agree with it, QEMU ended
# with status 0, and no lock-validator report was printed outside the suites
# that announce they expect one ("ktest: suite S expects lock validator
# reports"). A report counts against the case whose result line follows it.
# Prints the reason when it did not, and exits 1.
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
# The headlines of the lock validator's reports (and of the lock debugging
# checks that share its switch).
headline='^(\[ *[0-9]+\.[0-9]+\] )?(WARNING: (possible (recursive locking|circular locking dependency|irq lock inversion dependency) detected|inconsistent lock state|held lock freed!|Nested lock was not taken|bad unlock balance detected!|lock held when returning to user space!|suspicious RCU usage|[A-Z_-]+-safe -> [A-Z_-]+-unsafe lock order detected|.* still has locks held!)|BUG: (MAX_[A-Z_]+ too low!|looking up invalid subclass|key .* not in \.data!|spinlock .* on CPU#|rwlock .* on CPU#)|INFO: trying to register non-static key|.*DEBUG_LOCKS_WARN_ON\()'
stray=$(HEADLINE=$headline awk '
  /ktest: suite [^ ]+ expects lock validator reports/ {
    for (i = 1; i <= NF; i++) if ($i == "suite") { allowed[$(i + 1)] = 1; break }
    next
  }
  $0 ~ ENVIRON["HEADLINE"] { if (!report) report = $0; next }
  /ktest: (ok|FAIL) / {
    if (report) {
      id = $0; sub(/.*ktest: (ok|FAIL) /, "", id); sub(/:.*/, "", id)
      ok = 0
      for (s in allowed) if (index(id, s ".") == 1) ok = 1
      if (!ok) { print id ": " report; found = 1; exit }
      report = ""
    }
  }
  END { if (report && !found) print "after the last case: " report }
' <<<"$text")
[ -z "$stray" ] || fail "lock validator report in $stray"
echo "$name: $passed passed"
