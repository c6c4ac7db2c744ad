// Records written by the boot code before the MMU is on and before the BSS is
// cleared, so they live in initialised data.
#include <zorva/types.h>
#include <zorva/compiler.h>
#include <asm/sysreg.h>
#include <asm/smp.h>

extern "C" {
// x0-x3 as the boot loader passed them.
__section(".data.boot") u64 loader_regs[4] = {0, 0, 0, 0};
// Word 0 is written by CPUs entered at EL1, word 1 by CPUs entered at EL2.
__section(".data.boot") u32 cpu_boot_modes[2] = {BOOT_CPU_MODE_EL2, BOOT_CPU_MODE_EL1};
// 0 booted so far, 2 stuck in the kernel (no 64 KiB granule).
__section(".data.boot") s64 cpu_early_status = 0;
// MPIDR affinity of the spin-table CPU to release; all ones releases none.
__section(".data.boot") u64 secondary_pen_release = ~0ULL;
__section(".data.boot") u64 boot_fdt_phys = 0;
__section(".data.boot") u64 kimage_voffset = 0;
// The hand-over to the next secondary CPU, filled by the bring-up code.
__section(".data.boot") struct secondary_boot_record secondary_boot_data = {0, nullptr, 0};
}

#include <zorva/pending.h>

