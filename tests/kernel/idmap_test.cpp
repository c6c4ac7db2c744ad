// The identity-mapped routines: restoring a resumed CPU's registers,
// switching the kernel tables, and the not-global rewrite of a table set.
#include "ktest.h"
#include <asm/sysreg.h>
#include <asm/memory.h>
#include <asm/irqflags.h>
#include <zorva/sched.h>
#include <asm/mmu_context.h>
#include <asm/pgtable.h>
#include <asm/suspend.h>


namespace {

// Calls an identity-text routine at its physical address: those routines
// turn the MMU off or unhook the kernel's tables while they run. The boot's
// identity map goes into TTBR0 for the call, as every caller does, and
// interrupts stay masked meanwhile: the vectors are out of reach.
template <class Fn> Fn identity_alias(Fn fn) { return (Fn)__kimg_to_phys((u64)fn); }

struct IdentityMapInstalled {
	u64 saved;
	unsigned long daif;
	IdentityMapInstalled()
	{
		daif = arch_local_irq_save();
		saved = read_sysreg(ttbr0_el1);
		switch_ttbr0(__kimg_to_phys(identity_tables));
	}
	~IdentityMapInstalled()
	{
		switch_ttbr0(saved);
		arch_local_irq_restore(daif);
	}
	static void switch_ttbr0(u64 value)
	{
		write_sysreg(value, ttbr0_el1);
		isb();
		__asm__ __volatile__("tlbi vmalle1" ::: "memory");
		dsb(nsh);
		isb();
	}
};

void resume_restores_the_record(struct ktest *t)
{
	unsigned long daif = arch_local_save_flags();
	u64 saved_tpidr0 = read_sysreg(tpidr_el0), saved_tpidrro = read_sysreg(tpidrro_el0);
	u64 saved_ctx = read_sysreg(contextidr_el1);
	u64 tcr = read_sysreg(tcr_el1);
	u64 rec[12] = {
		0x1111222233334444ULL, 0x5555666677778888ULL, 0x42, 0,
		read_sysreg(cpacr_el1),
		(tcr & ~0x3fULL) | 20,          // another T0SZ: the current one must stay
		read_sysreg(vbar_el1), read_sysreg(mdscr_el1),
		0,                              // OS lock clear
		read_sysreg(sctlr_el1), read_sysreg(tpidr_el1), (u64)current,
	};
	// No interrupt may arrive while the registers are being restored.
	arch_local_irq_disable();
	arm64_cpu_do_resume(rec);
	KT_EXPECT_EQ(t, read_sysreg(tpidr_el0), rec[0]);
	KT_EXPECT_EQ(t, read_sysreg(tpidrro_el0), rec[1]);
	KT_EXPECT_EQ(t, read_sysreg(contextidr_el1), 0x42);
	KT_EXPECT_EQ(t, read_sysreg(tcr_el1), tcr);
	KT_EXPECT_EQ(t, read_sysreg(oslsr_el1) & 2, 0);
	// Every exception class is masked after a resume.
	KT_EXPECT_EQ(t, read_sysreg(daif) & 0x3c0, 0x3c0);
	write_sysreg(saved_tpidr0, tpidr_el0);
	write_sysreg(saved_tpidrro, tpidrro_el0);
	write_sysreg(saved_ctx, contextidr_el1);
	arch_local_irq_restore(daif);
}

void replace_ttbr1_keeps_the_kernel_running(struct ktest *t)
{
	u64 ttbr1 = read_sysreg(ttbr1_el1);
	unsigned long daif = arch_local_save_flags();
	{
		IdentityMapInstalled idmap;
		identity_alias(arm64_replace_ttbr1)(ttbr1);
	}
	KT_EXPECT_EQ(t, read_sysreg(ttbr1_el1), ttbr1);
	KT_EXPECT_EQ(t, arch_local_save_flags(), daif);
}

constexpr u64 kEntries = PAGE_SIZE / 8;
alignas(PAGE_SIZE) u64 fake_tables[3][kEntries];

void kpti_rewrite_marks_leaves_not_global(struct ktest *t)
{
	u64 *l1 = fake_tables[0], *l2 = fake_tables[1], *l3 = fake_tables[2];
	memset(fake_tables, 0, sizeof(fake_tables));
	l1[0] = __kimg_to_phys(l2) | 3;
	l1[5] = 0x40000000000ULL | 1;          // a block at level 1
	l2[0] = __kimg_to_phys(l3) | 3;
	l2[7] = 0x0000000060000000ULL | 0x711; // a block at level 2
	l3[0] = 0x40080000ULL | 0x713;
	l3[100] = 0x40090000ULL | 0x713;
	l3[200] = 0x40000000ULL;               // not valid: left alone

	{
		// The flag lives in the identity text, which the kernel maps
		// read-only: it is written through the identity map, as the
		// routine itself does.
		IdentityMapInstalled idmap;
		volatile u32 *flag = (volatile u32 *)__kimg_to_phys(&arm64_kpti_rendezvous);
		u32 saved_flag = *flag;
		*flag = 1;
		identity_alias(arm64_kpti_install_ng)(0, 1, __kimg_to_phys(l1));
		KT_EXPECT_EQ(t, *flag, 0);
		*flag = saved_flag;
	}

	KT_EXPECT_EQ(t, l1[0], __kimg_to_phys(l2) | 3);
	KT_EXPECT_EQ(t, l1[5], 0x40000000000ULL | 1 | (1 << 11));
	KT_EXPECT_EQ(t, l2[0], __kimg_to_phys(l3) | 3);
	KT_EXPECT_EQ(t, l2[7], 0x0000000060000000ULL | 0x711 | (1 << 11));
	KT_EXPECT_EQ(t, l3[0], 0x40080000ULL | 0x713 | (1 << 11));
	KT_EXPECT_EQ(t, l3[100], 0x40090000ULL | 0x713 | (1 << 11));
	KT_EXPECT_EQ(t, l3[200], 0x40000000ULL);
	KT_EXPECT_EQ(t, l3[1], 0);
	KT_EXPECT(t, read_sysreg(sctlr_el1) & 1);
}

} // namespace

KTEST_SUITE(idmap, "idmap",
	KTEST_CASE(resume_restores_the_record),
	KTEST_CASE(replace_ttbr1_keeps_the_kernel_running),
	KTEST_CASE(kpti_rewrite_marks_leaves_not_global));
