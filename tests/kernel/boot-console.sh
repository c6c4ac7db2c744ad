#!/usr/bin/env bash
# Boots the test image with exactly the given kernel command line (no early
# console added) and runs one in-kernel suite. Passes when the suite passes
# (scripts/ktest-verdict.sh) and its result lines reached the serial line,
# i.e. the early console the command line asked for printed them.
# Usage: boot-console.sh IMAGE SUITE "COMMAND LINE"
set -uo pipefail
here=$(cd "$(dirname "$0")" && pwd)
image=$1; suite=$2; cmdline=$3
out=$(mktemp); trap 'rm -f "$out"' EXIT
timeout --foreground -k 5 ${KTEST_TIMEOUT:-90} qemu-system-aarch64 \
  -machine "${KTEST_MACHINE:-virt,gic-version=3}" -cpu "${KTEST_CPU:-cortex-a72}" -m ${KTEST_MEM:-512M} \
  -display none -monitor none -serial stdio -nic none -no-reboot \
  -semihosting-config enable=on,target=native \
  -kernel "$image" -append "$cmdline ktest=$suite" </dev/null | tee "$out"
rc=${PIPESTATUS[0]}
"$here/../../scripts/ktest-verdict.sh" "$out" "$rc" boot-console || exit 1
grep -q "ktest: ok $suite\." "$out" || { echo "boot-console: no console output" >&2; exit 1; }
