#!/usr/bin/env bash
# Runs a suite on a device tree whose /chosen carries the initial RAM disk
# bounds: QEMU's own tree for the same machine, with "zorva,initrd-start" in
# the two-cell form and "zorva,initrd-end" in the one-cell form.
# Usage: boot-fdt-initrd.sh IMAGE SUITE
set -euo pipefail
image=$1; suite=$2
here=$(cd "$(dirname "$0")" && pwd)
tmp=$(mktemp -d); trap 'rm -rf "$tmp"' EXIT
"$here/dump-virt-dtb.sh" "$tmp/virt.dtb"
fdtput -t x "$tmp/virt.dtb" /chosen zorva,initrd-start 0x0 0x48000000
fdtput -t x "$tmp/virt.dtb" /chosen zorva,initrd-end 0x48123400
[ "$(fdtget -t x "$tmp/virt.dtb" /chosen zorva,initrd-start)" = "0 48000000" ] &&
  [ "$(fdtget -t x "$tmp/virt.dtb" /chosen zorva,initrd-end)" = "48123400" ] ||
  { echo "boot-fdt-initrd: the tree does not carry the bounds" >&2; exit 1; }
"$here/../../scripts/run-ktest.sh" "$image" "$suite" "" -- -dtb "$tmp/virt.dtb"
