#!/usr/bin/env bash
# A UEFI variable across a reset: boots the test image under edk2 with a
# writable variable store (a fresh copy of Debian's AAVMF variables), writes
# a variable and resets through ResetSystem (QEMU ends: -no-reboot), then
# boots again on the same store and reads the variable back.
# Usage: efi-persist.sh IMAGE
set -uo pipefail
here=$(cd "$(dirname "$0")" && pwd)
image=$1
vars=$(mktemp); trap 'rm -f "$vars"' EXIT
cp /usr/share/AAVMF/AAVMF_VARS.fd "$vars"
flash=(-drive if=pflash,format=raw,readonly=on,file=/usr/share/AAVMF/AAVMF_CODE.fd
       -drive if=pflash,format=raw,file="$vars")
export KTEST_MACHINE=virt,gic-version=3,acpi=off
"$here/machine-control.sh" "$image" efi_persist.write "reboot: Restarting system" exit \
  -no-reboot "${flash[@]}" || exit 1
exec "$here/../../scripts/run-ktest.sh" "$image" efi_persist.read -- "${flash[@]}"
