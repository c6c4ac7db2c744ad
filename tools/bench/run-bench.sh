#!/usr/bin/env bash
# Instruction counts of the kernel under QEMU (one vCPU, repeatable).
# Usage: run-bench.sh BUILD_DIR
set -euo pipefail
build=${1:-build}
root=$(cd "$(dirname "$0")/../.." && pwd)
plugin=$build/libinsncount.so
clang-19 -O2 -shared -fPIC -fvisibility=hidden -Wall -o "$plugin" "$root/tools/bench/insncount.c"

qemu() {
  timeout 120 qemu-system-aarch64 -machine virt,gic-version=3 -cpu cortex-a72 -m 1G \
    -display none -monitor none -serial null -nic none -no-reboot \
    -semihosting-config enable=on,target=native -d plugin "$@" </dev/null 2>&1 || true
}
sym() { llvm-nm-19 "$1" | awk -v s="$2" '$3==s {print "0x"$1}'; }

# From reset to the banner: the banner is the last thing printed before the
# architecture set-up starts. The plugin ends the run at that address (the
# shipped image would otherwise idle until the timeout).
out=$(qemu -plugin "$plugin,stop=$(sym "$build/Image.elf" arm64_setup_arch)" -kernel "$build/Image" \
      -append "earlycon=pl011,0x9000000")
banner=$(sed -n 's/^insncount: reached [^:]*: //p' <<<"$out")
[ -n "$banner" ] || { echo "run-bench: the banner count is missing" >&2; printf '%s\n' "$out" >&2; exit 1; }

# The same through UEFI: edk2 from its reset vector, the boot stub, then the
# kernel up to the banner (no ACPI, so that edk2 hands over the device tree).
out=$(qemu -machine virt,gic-version=3,acpi=off -bios /usr/share/qemu-efi-aarch64/QEMU_EFI.fd \
      -plugin "$plugin,stop=$(sym "$build/Image.elf" arm64_setup_arch)" -kernel "$build/Image" \
      -append "earlycon=pl011,0x9000000")
efi_banner=$(sed -n 's/^insncount: reached [^:]*: //p' <<<"$out")
[ -n "$efi_banner" ] || { echo "run-bench: the edk2 banner count is missing" >&2; printf '%s\n' "$out" >&2; exit 1; }

lines=100
out=$(qemu -plugin "$plugin" -kernel "$build/Image-test" -append "earlycon=pl011,0x9000000 ktest=bench.printk")
mapfile -t w < <(sed -n 's/^insncount: window [0-9]*: //p' <<<"$out")

printf '%-52s %12s\n' "measure" "instructions"
printf '%-52s %12s\n' "reset to the version banner" "$banner"
printf '%-52s %12s\n' "reset to the version banner under edk2 (UEFI boot)" "$efi_banner"
printf '%-52s %12s\n' "printk of a short line, console off (stored only)" "$(( ${w[0]} / lines ))"
printf '%-52s %12s\n' "printk of a short line, console on (serial)" "$(( ${w[1]} / lines ))"

# Exception entry: a system call round trip from EL0 to a no-op handler, the
# same SVC through a vector that only saves and restores the 320-byte frame,
# and one WARN report (tests/kernel/bench/entry_bench.cpp); with the kernel
# left mapped at EL0 ("kpti=off"), whose trampoline would also put the
# kernel's own vectors back on every entry. The round trip through the
# trampoline follows.
round_trips=100
warns=10
out=$(qemu -plugin "$plugin" -kernel "$build/Image-test" -append "earlycon=pl011,0x9000000 kpti=off ktest=bench.entry")
mapfile -t e < <(sed -n 's/^insncount: window [0-9]*: //p' <<<"$out")
svc=$(( ${e[0]} / round_trips ))
floor=$(( ${e[1]} / round_trips ))
printf '%-52s %12s\n' "EL0 svc round trip to a no-op handler" "$svc"
printf '%-52s %12s\n' "EL0 svc round trip, save/restore of the frame only" "$floor"
printf '%-52s %12s\n' "  ratio (goal: at most 1.5)" "$(awk -v a="$svc" -v b="$floor" 'BEGIN { printf "%.2f", a / b }')"
printf '%-52s %12s\n' "WARN report (console on, serial)" "$(( ${e[2]} / warns ))"
out=$(qemu -plugin "$plugin" -kernel "$build/Image-test" -append "earlycon=pl011,0x9000000 ktest=bench.entry")
mapfile -t e < <(sed -n 's/^insncount: window [0-9]*: //p' <<<"$out")
printf '%-52s %12s\n' "EL0 svc round trip through the KPTI trampoline" "$(( ${e[0]} / round_trips ))"

# The page allocator: an order-0 allocate-and-free pair through the per-CPU
# lists and an order-3 pair through the buddy lists
# (tests/kernel/bench/page_alloc_bench.cpp).
pairs=100
out=$(qemu -plugin "$plugin" -kernel "$build/Image-test" -append "earlycon=pl011,0x9000000 ktest=bench.page_alloc")
mapfile -t a < <(sed -n 's/^insncount: window [0-9]*: //p' <<<"$out")
printf '%-52s %12s\n' "order-0 page allocate and free (per-CPU lists)" "$(( ${a[0]:-0} / pairs ))"
printf '%-52s %12s\n' "order-3 page allocate and free (buddy lists)" "$(( ${a[1]:-0} / pairs ))"

# The slab allocator: a kmalloc(64) and kfree pair and a kmem_cache_alloc
# and kmem_cache_free pair of a 256-byte cache, both through the per-CPU
# fast path (tests/kernel/bench/slab_bench.cpp).
out=$(qemu -plugin "$plugin" -kernel "$build/Image-test" -append "earlycon=pl011,0x9000000 ktest=bench.slab")
mapfile -t s < <(sed -n 's/^insncount: window [0-9]*: //p' <<<"$out")
printf '%-52s %12s\n' "kmalloc(64) and kfree (goal: at most 120)" "$(( ${s[0]:-0} / pairs ))"
printf '%-52s %12s\n' "kmem_cache_alloc and free, 256-byte cache" "$(( ${s[1]:-0} / pairs ))"

# The interrupt core: one interrupt from the domain entry through the
# fast-EOI flow to a no-op handler, and an irq_work item queued and run from
# the IRQ-work interrupt (tests/kernel/bench/irq_bench.cpp).
rounds=100
out=$(qemu -plugin "$plugin" -kernel "$build/Image-test" -append "earlycon=pl011,0x9000000 ktest=bench.irq")
mapfile -t q < <(sed -n 's/^insncount: window [0-9]*: //p' <<<"$out")
printf '%-52s %12s\n' "interrupt through the core to a no-op handler" "$(( ${q[0]:-0} / rounds ))"
printf '%-52s %12s\n' "irq_work queue and run from its interrupt" "$(( ${q[1]:-0} / rounds ))"

# The hand-over of 1 GiB of boot memory to the page allocator (two page
# blocks described as boot memory, tests/kernel/bench/bootmem_bench.cpp); the
# machine has 3 GiB so that two whole blocks are free besides the blocks the
# boot allocations and the first slabs split.
out=$(qemu -m 3G -plugin "$plugin" -kernel "$build/Image-test" -append "earlycon=pl011,0x9000000 ktest=bench.bootmem")
mapfile -t h < <(sed -n 's/^insncount: window [0-9]*: //p' <<<"$out")
printf '%-52s %12s\n' "hand-over of 1 GiB of boot memory" "${h[0]:-0}"

# vmalloc and vfree of 1 MiB (tests/kernel/bench/vmalloc_bench.cpp).
out=$(qemu -plugin "$plugin" -kernel "$build/Image-test" -append "earlycon=pl011,0x9000000 ktest=bench.vmalloc")
mapfile -t v < <(sed -n 's/^insncount: window [0-9]*: //p' <<<"$out")
printf '%-52s %12s\n' "vmalloc and vfree of 1 MiB" "$(( ${v[0]:-0} / pairs ))"

# The scheduler: a context switch between two kernel threads handing a
# completion back and forth (a window of 100 round trips, two switches each),
# and wake-ups of tasks sleeping on the same CPU (8 windows of 16 wake-ups)
# (tests/kernel/bench/sched_bench.cpp).
out=$(qemu -plugin "$plugin" -kernel "$build/Image-test" -append "earlycon=pl011,0x9000000 ktest=bench.sched")
mapfile -t s < <(sed -n 's/^insncount: window [0-9]*: //p' <<<"$out")
printf '%-52s %12s\n' "context switch through a completion (goal: 1,500)" "$(( ${s[0]:-0} / 200 ))"
wakes=0
for i in 1 2 3 4 5 6 7 8; do wakes=$(( wakes + ${s[$i]:-0} )); done
printf '%-52s %12s\n' "wake-up of a task sleeping on the same CPU" "$(( wakes / 128 ))"

# The workqueue: an item queued on a bound workqueue and taken back before
# it ran, and an item queued and flushed, run by the pool's kworker (windows
# of 100 rounds, tests/kernel/bench/workqueue_bench.cpp).
out=$(qemu -plugin "$plugin" -kernel "$build/Image-test" -append "earlycon=pl011,0x9000000 ktest=bench.workqueue")
mapfile -t wq < <(sed -n 's/^insncount: window [0-9]*: //p' <<<"$out")
printf '%-52s %12s\n' "work item queued and taken back" "$(( ${wq[0]:-0} / 100 ))"
printf '%-52s %12s\n' "work item queued, run by a kworker and flushed" "$(( ${wq[1]:-0} / 100 ))"

# An SGI to self taken from EL1 into a message whose action is nothing, and
# back (tests/kernel/bench/gic_bench.cpp), against the save/restore floor of
# the entry bench above.
interrupts=100
out=$(qemu -plugin "$plugin" -kernel "$build/Image-test" -append "earlycon=pl011,0x9000000 ktest=bench.gic")
mapfile -t g < <(sed -n 's/^insncount: window [0-9]*: //p' <<<"$out")
sgi=$(( ${g[0]:-0} / interrupts ))
printf '%-52s %12s\n' "SGI to self, EL1 round trip to a no-op message" "$sgi"
printf '%-52s %12s\n' "  ratio to the frame floor (goal: at most 4)" "$(awk -v a="$sgi" -v b="$floor" 'BEGIN { printf "%.2f", a / b }')"

# The task core: a kernel thread created, run to its exit and reaped by its
# parent (a window of 20, tests/kernel/bench/task_bench.cpp).
out=$(qemu -plugin "$plugin" -kernel "$build/Image-test" -append "earlycon=pl011,0x9000000 ktest=bench.task")
mapfile -t k < <(sed -n 's/^insncount: window [0-9]*: //p' <<<"$out")
printf '%-52s %12s\n' "kernel thread created, run and reaped" "$(( ${k[0]:-0} / 20 ))"

# Time: one tick with nothing to do, taken from the root interrupt handler
# (20 windows, one per tick), then ktime_get, the bare loop and a jiffies
# read, 100 each (tests/kernel/bench/time_bench.cpp).
out=$(qemu -plugin "$plugin" -kernel "$build/Image-test" -append "earlycon=pl011,0x9000000 ktest=bench.time")
mapfile -t tm < <(sed -n 's/^insncount: window [0-9]*: //p' <<<"$out")
ticks=20
tick_sum=0
for ((i = 0; i < ticks; i++)); do tick_sum=$(( tick_sum + ${tm[$i]:-0} )); done
loop=$(( ${tm[$((ticks + 1))]:-0} ))
printf '%-52s %12s\n' "timer tick, nothing to do (goal: at most 2,000)" "$(( tick_sum / ticks ))"
printf '%-52s %12s\n' "ktime_get (goal: at most 60)" "$(( (${tm[$ticks]:-0} - loop) / 100 ))"
printf '%-52s %12s\n' "jiffies read" "$(( (${tm[$((ticks + 2))]:-0} - loop) / 100 ))"

# A cross-CPU function call: a synchronous call of an empty function on
# another CPU, counted on the caller only, under exact virtual time with
# one TCG thread (tests/kernel/bench/smp_bench.cpp).
out=$(qemu -smp 2 -icount shift=0,sleep=off -plugin "$plugin,percpu=1" -kernel "$build/Image-test" \
      -append "earlycon=pl011,0x9000000 ktest=bench.smp")
mapfile -t c < <(sed -n 's/^insncount: window [0-9]*: //p' <<<"$out")
printf '%-52s %12s\n' "cross-CPU call to another CPU, on the caller" "$(( ${c[0]:-0} / 100 ))"
# The task core: a kernel thread created, run to its exit and reaped by its
# parent (a window of 20, tests/kernel/bench/task_bench.cpp).
out=$(qemu -plugin "$plugin" -kernel "$build/Image-test" -append "earlycon=pl011,0x9000000 ktest=bench.task")
mapfile -t k < <(sed -n 's/^insncount: window [0-9]*: //p' <<<"$out")
printf '%-52s %12s\n' "kernel thread created, run and reaped" "$(( ${k[0]:-0} / 20 ))"

# Process address spaces from user mode: the first touch of an anonymous
# page (fault, zeroed page, entry, return), a copy-on-write fault in a forked
# child, and mmap plus munmap of one untouched page; windows of 32 each
# (tests/kernel/bench/addrspace_bench.cpp).
out=$(qemu -plugin "$plugin" -kernel "$build/Image-test" -append "earlycon=pl011,0x9000000 ktest=bench.addrspace")
mapfile -t m < <(sed -n 's/^insncount: window [0-9]*: //p' <<<"$out")
printf '%-52s %12s\n' "first touch of an anonymous page" "$(( ${m[0]:-0} / 32 ))"
printf '%-52s %12s\n' "copy-on-write fault after fork" "$(( ${m[1]:-0} / 32 ))"
printf '%-52s %12s\n' "mmap and munmap of one untouched page" "$(( ${m[2]:-0} / 32 ))"

# Decompression of the same archive of about 4 MiB by gzip (zlib), xz
# (liblzma) and lz4 (liblz4), instructions per output byte
# (tests/kernel/bench/decompress_bench.cpp; the archives are made by the
# build, tests/kernel/decompress/make-samples.sh).
samples=$(cd "$build" && pwd)/decompress-samples
out=$(qemu -plugin "$plugin" -kernel "$build/Image-test" \
      -append "earlycon=pl011,0x9000000 ktest=bench.decompress decompress_dir=$samples")
mapfile -t d < <(sed -n 's/^insncount: window [0-9]*: //p' <<<"$out")
bytes=$(stat -c %s "$samples/sample.cpio")
per_byte() { awk -v a="$1" -v b="${bytes:-0}" 'BEGIN { if (b > 0) printf "%.2f", a / b; else print "n/a" }'; }
printf '%-52s %12s\n' "gzip decompression, per output byte" "$(per_byte "${d[0]:-0}")"
printf '%-52s %12s\n' "xz decompression, per output byte" "$(per_byte "${d[1]:-0}")"
printf '%-52s %12s\n' "lz4 decompression, per output byte" "$(per_byte "${d[2]:-0}")"

# The lock validator's cost per lock: a spinlock lock and unlock pair with
# the validator on, with proving off (recording only) and with the validator
# off for the task (tests/kernel/bench/lockdep_bench.cpp).
out=$(qemu -plugin "$plugin" -kernel "$build/Image-test" -append "earlycon=pl011,0x9000000 ktest=bench.lockdep")
mapfile -t l < <(sed -n 's/^insncount: window [0-9]*: //p' <<<"$out")
printf '%-52s %12s\n' "spinlock pair, validator on" "$(( ${l[0]:-0} / 100 ))"
printf '%-52s %12s\n' "spinlock pair, proving off (recorded only)" "$(( ${l[1]:-0} / 100 ))"
printf '%-52s %12s\n' "spinlock pair, validator off for the task" "$(( ${l[2]:-0} / 100 ))"

# An RCU read section and a callback queueing, with the validator on
# (tests/kernel/bench/rcu_bench.cpp).
out=$(qemu -plugin "$plugin" -kernel "$build/Image-test" -append "earlycon=pl011,0x9000000 ktest=bench.rcu")
mapfile -t r < <(sed -n 's/^insncount: window [0-9]*: //p' <<<"$out")
printf '%-52s %12s\n' "rcu_read_lock/rcu_read_unlock pair, validator on" "$(( ${r[0]:-0} / 100 ))"
printf '%-52s %12s\n' "call_rcu of one callback" "$(( ${r[1]:-0} / 100 ))"
# A mutex_lock and mutex_unlock pair without contention, with the validator
# on and off for the task (tests/kernel/bench/mutex_bench.cpp).
out=$(qemu -plugin "$plugin" -kernel "$build/Image-test" -append "earlycon=pl011,0x9000000 ktest=bench.mutex")
mapfile -t m < <(sed -n 's/^insncount: window [0-9]*: //p' <<<"$out")
printf '%-52s %12s\n' "mutex lock and unlock pair, validator on" "$(( ${m[0]:-0} / 100 ))"
printf '%-52s %12s\n' "mutex pair, validator off for the task" "$(( ${m[1]:-0} / 100 ))"

# The crypto API over 4 KiB, instructions per byte, portable next to the
# chosen (accelerated) implementation: CBC over "aes-generic" and over
# "aes-ce", the portable CTR and "ctr-aes-ce", GCM over the portable parts
# and over "ctr-aes-ce" (tests/kernel/bench/crypto_bench.cpp).
out=$(qemu -plugin "$plugin" -kernel "$build/Image-test" -append "earlycon=pl011,0x9000000 ktest=bench.crypto")
mapfile -t c < <(sed -n 's/^insncount: window [0-9]*: //p' <<<"$out")
bytes=4096
printf '%-52s %12s\n' "AES-128-CBC encrypt, generic, per byte" "$(per_byte "${c[0]:-0}")"
printf '%-52s %12s\n' "AES-128-CBC encrypt, aes-ce cipher, per byte" "$(per_byte "${c[1]:-0}")"
printf '%-52s %12s\n' "AES-128-CTR, generic, per byte" "$(per_byte "${c[2]:-0}")"
printf '%-52s %12s\n' "AES-128-CTR, ctr-aes-ce, per byte" "$(per_byte "${c[3]:-0}")"
printf '%-52s %12s\n' "AES-128-GCM encrypt, generic, per byte" "$(per_byte "${c[4]:-0}")"
printf '%-52s %12s\n' "AES-128-GCM encrypt, over ctr-aes-ce, per byte" "$(per_byte "${c[5]:-0}")"
printf '%-52s %12s\n' "SHA-256, generic, per byte" "$(per_byte "${c[6]:-0}")"
printf '%-52s %12s\n' "CRC32C, generic, per byte" "$(per_byte "${c[7]:-0}")"
