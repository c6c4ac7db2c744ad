#!/usr/bin/env bash
# Runs suites like scripts/run-ktest.sh, adding what QEMU's own device tree
# for the machine names it: "ktest_dt_model=<root model>" and
# "ktest_dt_compatible=<first root compatible>". Tests compare what the kernel
# read with these instead of carrying a copy of QEMU's strings.
# Usage: run-with-virt-machine.sh IMAGE SUITES [extra kernel command line]
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
image=$1; suites=$2; extra=${3:-}
tmp=$(mktemp -d); trap 'rm -rf "$tmp"' EXIT
"$here/dump-virt-dtb.sh" "$tmp/virt.dtb"
model=$(fdtget -t s "$tmp/virt.dtb" / model)
compatible=$(fdtget -t s "$tmp/virt.dtb" / compatible)
compatible=${compatible%% *}
case "$model$compatible" in
  *[[:space:]]*|"") echo "run-with-virt-machine: cannot pass '$model' / '$compatible' as words" >&2; exit 1 ;;
esac
set +e
"$here/../../scripts/run-ktest.sh" "$image" "$suites" \
  "$extra ktest_dt_model=$model ktest_dt_compatible=$compatible"
