#!/usr/bin/env bash
# Boots the test image under QEMU and runs the named in-kernel suites.
# Usage: run-ktest.sh IMAGE SUITES [extra kernel command line] [-- extra qemu args]
# The guest reports its result as QEMU's exit status through semihosting;
# the run passes only when that status and the suite's closing line agree
# (scripts/ktest-verdict.sh). Exits 0, or QEMU's status when it was not 0,
# else 1.
set -uo pipefail
here=$(cd "$(dirname "$0")" && pwd)
image=$1; suites=$2; shift 2
extra_cmdline=""
if [ $# -gt 0 ] && [ "$1" != "--" ]; then extra_cmdline=$1; shift; fi
[ "${1:-}" = "--" ] && shift
cpu=${KTEST_CPU:-cortex-a72}
machine=${KTEST_MACHINE:-virt,gic-version=3}
out=$(mktemp); trap 'rm -f "$out"' EXIT
timeout --foreground -k 5 ${KTEST_TIMEOUT:-90} qemu-system-aarch64 \
  -machine "$machine" -cpu "$cpu" -m ${KTEST_MEM:-512M} \
  -display none -monitor none -serial stdio -nic none -no-reboot \
  -semihosting-config enable=on,target=native \
  -kernel "$image" -append "earlycon=pl011,0x9000000 ktest=$suites $extra_cmdline" "$@" </dev/null |
  tee "$out"
rc=${PIPESTATUS[0]}
"$here/ktest-verdict.sh" "$out" "$rc" run-ktest && exit 0
[ "$rc" -ne 0 ] && exit "$rc"
exit 1
