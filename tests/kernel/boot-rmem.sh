#!/usr/bin/env bash
# Runs a suite on QEMU's own device tree for the machine with two memory
# reservations added: a memory reservation block entry of 3 pages at
# 0x58000000 and a /reserved-memory node of 18 pages at 0x59000000.
# Usage: boot-rmem.sh IMAGE SUITE
set -euo pipefail
image=$1; suite=$2
here=$(cd "$(dirname "$0")" && pwd)
tmp=$(mktemp -d); trap 'rm -rf "$tmp"' EXIT
"$here/dump-virt-dtb.sh" "$tmp/virt.dtb"
dtc -q -I dtb -O dts -o "$tmp/virt.dts" "$tmp/virt.dtb"
{
  echo '/dts-v1/;'
  echo '/memreserve/ 0x58000000 0x30000;'
  grep -v '^/dts-v1/;' "$tmp/virt.dts"
  cat <<'DTS'
/ {
	reserved-memory {
		#address-cells = <2>;
		#size-cells = <2>;
		ranges;
		carveout@59000000 { reg = <0x0 0x59000000 0x0 0x120000>; };
	};
};
DTS
} >"$tmp/rmem.dts"
dtc -q -I dts -O dtb -o "$tmp/rmem.dtb" "$tmp/rmem.dts"
[ "$(fdtget -t x "$tmp/rmem.dtb" /reserved-memory/carveout@59000000 reg)" = "0 59000000 0 120000" ] &&
  grep -qE '^/memreserve/[[:space:]]+0x0*58000000 0x0*30000;' <<<"$(dtc -q -I dtb -O dts "$tmp/rmem.dtb")" ||
  { echo "boot-rmem: the tree does not carry the reservations" >&2; exit 1; }
"$here/../../scripts/run-ktest.sh" "$image" "$suite" "" -- -dtb "$tmp/rmem.dtb"
