#!/usr/bin/env bash
# Boots the test image under QEMU and runs the named in-kernel suites.
# Usage: run-ktest.sh IMAGE SUITES [extra kernel command line] [-- extra qemu args]
# The guest reports its result as QEMU's exit status through semihosting.
set -uo pipefail
image=$1; suites=$2; shift 2
extra_cmdline=""
if [ $# -gt 0 ] && [ "$1" != "--" ]; then extra_cmdline=$1; shift; fi
[ "${1:-}" = "--" ] && shift
cpu=${KTEST_CPU:-cortex-a72}
machine=${KTEST_MACHINE:-virt,gic-version=3}
timeout --foreground -k 5 ${KTEST_TIMEOUT:-90} qemu-system-aarch64 \
  -machine "$machine" -cpu "$cpu" -m ${KTEST_MEM:-512M} \
  -display none -monitor none -serial stdio -nic none -no-reboot \
  -semihosting-config enable=on,target=native \
  -kernel "$image" -append "earlycon=pl011,0x9000000 ktest=$suites $extra_cmdline" "$@" </dev/null
rc=$?
if [ $rc -eq 124 ] || [ $rc -eq 137 ]; then echo "run-ktest: timed out" >&2; fi
exit $rc
