#!/usr/bin/env bash
# Writes QEMU's device tree of a four-CPU virt machine with two CPUs broken
# on purpose: cpu@1's "reg" has a bit outside the affinity fields (refused
# when the CPUs are described), cpu@2's hardware id names no CPU (PSCI
# refuses to start it). cpu@3 is left alone.
# Usage: edited-cpus-dtb.sh OUT.dtb [QEMU machine] [QEMU CPU]
set -euo pipefail
out=$1
qemu-system-aarch64 -machine "${2:-virt,gic-version=3},dumpdtb=$out" -cpu "${3:-cortex-a72}" \
  -smp 4 -m 1G -display none -nic none >/dev/null 2>&1
fdtput -t x "$out" /cpus/cpu@1 reg 0x1000000
fdtput -t x "$out" /cpus/cpu@2 reg 0x5
