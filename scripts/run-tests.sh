#!/usr/bin/env bash
# Runs every test: the kernel tree's ctest (in-kernel suites and boot tests
# under QEMU, in parallel) and the host tree's ctest (unit tests), then prints
# one closing line with the totals of both.
set -uo pipefail
kernel_build=${1:-build}
host_build=${2:-build/host}
log=$(mktemp -d)
trap 'rm -rf "$log"' EXIT

(cd "$kernel_build" && ctest -j 16 --output-on-failure) 2>&1 | tee "$log/kernel.txt"
krc=${PIPESTATUS[0]}
(cd "$host_build" && ctest -j "$(nproc)" --output-on-failure) 2>&1 | tee "$log/host.txt"
hrc=${PIPESTATUS[0]}

count() { # file -> "passed failed"
  sed -n 's/^[0-9]*% tests passed, \([0-9]*\) tests failed out of \([0-9]*\)$/\1 \2/p' "$1" | tail -1
}
read -r kf kt <<<"$(count "$log/kernel.txt")"
read -r hf ht <<<"$(count "$log/host.txt")"
kf=${kf:-0}; kt=${kt:-0}; hf=${hf:-0}; ht=${ht:-0}
failed=$((kf + hf))
passed=$((kt - kf + ht - hf))
echo
echo "kernel: $((kt - kf)) of $kt passed; host: $((ht - hf)) of $ht passed"
echo "$passed passed, $failed failed"
[ "$krc" -eq 0 ] && [ "$hrc" -eq 0 ] && [ "$kt" -gt 0 ] && [ "$ht" -gt 0 ]
