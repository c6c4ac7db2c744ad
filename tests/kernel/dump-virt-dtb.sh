#!/usr/bin/env bash
# Writes the device tree QEMU generates for the test machine (same machine,
# CPU and memory as run-ktest.sh) to the file given.
# Usage: dump-virt-dtb.sh OUT.dtb
set -euo pipefail
qemu-system-aarch64 -machine "${KTEST_MACHINE:-virt,gic-version=3},dumpdtb=$1" \
  -cpu "${KTEST_CPU:-cortex-a72}" -m ${KTEST_MEM:-512M} -display none -nic none >/dev/null 2>&1
[ -s "$1" ] && fdtget "$1" / compatible >/dev/null ||
  { echo "dump-virt-dtb: QEMU wrote no device tree to $1" >&2; exit 1; }
