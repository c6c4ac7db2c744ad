// The state the primary entry leaves behind.
#include "ktest.h"
#include <zorva/kernel.h>
#include <zorva/sched.h>
#include <zorva/init.h>
#include <asm/sysreg.h>
#include <asm/memory.h>
#include <asm/sections.h>
#include <asm/setup.h>


static void primary_entry_records(struct ktest *t)
{
	KT_EXPECT_EQ(t, cpu_early_status, 0);
	KT_EXPECT_EQ(t, image_link_base, KIMAGE_VADDR);
	// QEMU's virt machine loads the image at RAM base + text offset.
	KT_EXPECT_EQ(t, (u64)_text - 0x1000 - kimage_voffset, 0x40080000);
	KT_EXPECT_EQ(t, boot_fdt_phys, loader_regs[0]);
	KT_EXPECT(t, boot_fdt_phys != 0);
	u64 el = (read_sysreg(CurrentEL) >> 2) & 3;
	// The mode word of the boot CPU matches where the kernel runs: EL2 only
	// with VHE.
	if (el == 2)
		KT_EXPECT_EQ(t, cpu_boot_modes[1], BOOT_CPU_MODE_EL2);
	else
		KT_EXPECT(t, cpu_boot_modes[0] == BOOT_CPU_MODE_EL1 ||
		                 cpu_boot_modes[1] == BOOT_CPU_MODE_EL2);
}

static void system_registers(struct ktest *t)
{
	KT_EXPECT_EQ(t, read_sysreg(sctlr_el1), SCTLR_EL1_MMU_ON);
	KT_EXPECT_EQ(t, read_sysreg(mair_el1), MAIR_EL1_VALUE);
	u64 tcr = read_sysreg(tcr_el1);
	u64 ips = read_sysreg(id_aa64mmfr0_el1) & 7;
	u64 hafdbs = read_sysreg(id_aa64mmfr1_el1) & 0xf;
	u64 want = TCR_EL1_BASE | (ips << TCR_IPS_SHIFT) | (hafdbs ? TCR_HA : 0) |
	           (hafdbs >= 2 ? TCR_HD : 0);
	KT_EXPECT_EQ(t, tcr, want);
	KT_EXPECT_EQ(t, read_sysreg(cpacr_el1) & CPACR_EL1_FPEN, CPACR_EL1_FPEN);
}

static void stack_and_bss(struct ktest *t)
{
	KT_EXPECT_EQ(t, *(u64 *)init_task.stack, STACK_END_MAGIC);
	KT_EXPECT(t, (char *)init_stack_top <= (char *)&init_task || (char *)__bss_stop <= init_stack);
	KT_EXPECT(t, current == &init_task);
}

KTEST_SUITE(boot, "boot",
	KTEST_CASE(primary_entry_records),
	KTEST_CASE(system_registers),
	KTEST_CASE(stack_and_bss));
