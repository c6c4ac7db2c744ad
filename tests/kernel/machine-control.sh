#!/usr/bin/env bash
# Boots the test image and runs one suite that brings the machine down, then
# checks how QEMU ended. The suite declares that it ends the machine, so the
# test runner lets the firmware call through; should the case return instead,
# the runner ends QEMU through semihosting with a failing status.
# Usage: machine-control.sh IMAGE SUITE MESSAGE exit|hang|again [qemu args...]
#   exit:  QEMU must end by itself with status 0 and MESSAGE on the console.
#   hang:  QEMU must still run after a few seconds, MESSAGE printed.
#   again: as hang, with MESSAGE printed at least twice (the machine was
#          reset and booted again).
set -uo pipefail
image=$1; suite=$2; message=$3; expect=$4; shift 4
limit=60
[ "$expect" = hang ] && limit=${KTEST_HANG_WAIT:-6}
log=$(mktemp)
trap 'rm -f "$log"' EXIT
timeout --foreground -k 5 $limit qemu-system-aarch64 \
  -machine "${KTEST_MACHINE:-virt,gic-version=3}" -cpu "${KTEST_CPU:-cortex-a72}" -m ${KTEST_MEM:-512M} \
  -display none -monitor none -serial stdio -nic none "$@" \
  -semihosting-config enable=on,target=native \
  -kernel "$image" -append "earlycon=pl011,0x9000000 ktest=$suite" </dev/null >"$log" 2>&1 &
qemu=$!
# A machine that boots again is stopped once the second boot has printed the
# message (a loaded host may take longer than the hang wait to get there).
stopped=
if [ "$expect" = again ]; then
  while kill -0 $qemu 2>/dev/null; do
    if [ "$(grep -cF -- "$message" "$log")" -ge 2 ]; then
      sleep 0.5
      kill -0 $qemu 2>/dev/null && stopped=1 && kill -TERM $qemu 2>/dev/null
      break
    fi
    sleep 0.2
  done
fi
wait $qemu
rc=$?
# Stopped here, the machine was still running, as one that timeout stops (124).
[ -n "$stopped" ] && rc=124
out=$(cat "$log")
printf '%s\n' "$out"
grep -qF -- "$message" <<<"$out" || { echo "machine-control: never printed: $message" >&2; exit 1; }
grep -qE -- "ktest: $suite\.[a-z_]+: [a-z-]+, as declared" <<<"$out" ||
  { echo "machine-control: the suite never took the machine down" >&2; exit 1; }
if grep -qE "ktest: (FAIL |.*unexpected)|Kernel panic" <<<"$out"; then
  echo "machine-control: the run failed" >&2; exit 1
fi
if [ "$expect" = exit ]; then
  [ $rc -eq 0 ] || { echo "machine-control: QEMU ended with status $rc" >&2; exit 1; }
else
  [ $rc -eq 124 ] || { echo "machine-control: QEMU ended (status $rc)" >&2; exit 1; }
fi
if [ "$expect" = again ]; then
  n=$(grep -cF -- "$message" <<<"$out")
  [ "$n" -ge 2 ] || { echo "machine-control: printed once only: $message" >&2; exit 1; }
fi
echo "machine-control: $suite ok"
