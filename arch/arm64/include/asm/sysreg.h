// System-register access and the fixed register values the boot code loads.
#pragma once

#ifndef __ASSEMBLY__
#include <zorva/types.h>

#define read_sysreg(r)                                          \
	({                                                          \
		u64 __val;                                              \
		__asm__ __volatile__("mrs %0, " #r : "=r"(__val));      \
		__val;                                                  \
	})

#define write_sysreg(v, r)                                              \
	do {                                                                \
		u64 __val = (u64)(v);                                           \
		__asm__ __volatile__("msr " #r ", %x0" ::"rZ"(__val));          \
	} while (0)

#ifdef TALVEK_HOST
// Host unit tests: the barriers become the compiler's fences.
#define isb() __atomic_thread_fence(__ATOMIC_SEQ_CST)
#define dsb(opt) __atomic_thread_fence(__ATOMIC_SEQ_CST)
#define dmb(opt) __atomic_thread_fence(__ATOMIC_SEQ_CST)
#define cpu_relax() __atomic_signal_fence(__ATOMIC_SEQ_CST)
#define wfe() cpu_relax()
#define wfi() cpu_relax()
#define sev() cpu_relax()
#else
#define isb() __asm__ __volatile__("isb" ::: "memory")
#define dsb(opt) __asm__ __volatile__("dsb " #opt ::: "memory")
#define dmb(opt) __asm__ __volatile__("dmb " #opt ::: "memory")
#define cpu_relax() __asm__ __volatile__("yield" ::: "memory")
#define wfe() __asm__ __volatile__("wfe" ::: "memory")
#define wfi() __asm__ __volatile__("wfi" ::: "memory")
#define sev() __asm__ __volatile__("sev" ::: "memory")
#endif
#define mb() dsb(sy)
#define rmb() dsb(ld)
#define wmb() dsb(st)
#define smp_mb() dmb(ish)
#define smp_rmb() dmb(ishld)
#define smp_wmb() dmb(ishst)
#endif

#define CURRENTEL_EL2 (2 << 2)

#define BOOT_CPU_MODE_EL1 0xe11
#define BOOT_CPU_MODE_EL2 0xe12

#define SCTLR_EL1_RES1_RESET 0x30500800
#define SCTLR_EL2_RESET 0x30c50830
#define SCTLR_EL1_MMU_ON 0x34f5d91d
#define SCTLR_EL1_SOFT_RESTART_CLEAR 0x20100f

#define MAIR_EL1_VALUE 0xbbff440c0400
#define TCR_EL1_BASE 0x30f5507510
#define TCR_IPS_SHIFT 32
#define TCR_HA (1UL << 39)
#define TCR_HD (1UL << 40)
#define TCR_T0SZ_MASK 0x3f

#define CPACR_EL1_FPEN 0x300000
#define MDSCR_EL1_TDCC 0x1000

#define HCR_EL2_RW (1UL << 31)
#define HCR_EL2_TGE (1UL << 27)
#define HCR_EL2_E2H (1UL << 34)
#define CPTR_EL2_DEFAULT 0x33ff
#define SPSR_EL1H_DAIF_MASKED 0x3c5

#define MPIDR_HWID_MASK 0xff00ffffffUL

#define DAIF_D (1 << 9)
#define DAIF_A (1 << 8)
#define DAIF_I (1 << 7)
#define DAIF_F (1 << 6)

// Initial translation-table entries: a kernel page (attribute index 4, inner
// shareable, access flag) and a table pointer.
#define PTE_KERNEL_INITIAL 0x713
#define PTE_TABLE 0x3
