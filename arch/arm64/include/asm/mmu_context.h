// Switching translation tables: the user address space of a CPU at a
// context switch, the identity-text routines that replace the kernel's
// tables and install the not-global kernel mappings, and the ASID width
// check of late CPUs.
#pragma once

#include <zorva/types.h>
#include <zorva/compiler.h>
#include <zorva/mm_types.h>
#include <zorva/cpumask.h>

struct task_struct;

__BEGIN_C
// Points TTBR1 at new tables (runs from the identity map, with the kernel's
// tables unhooked for the switch).
void arm64_replace_ttbr1(u64 ttbr1);
// Makes every kernel mapping not-global so that the kernel can be unmapped
// at EL0: CPU 0 rewrites the tables while the others wait at the rendezvous
// word. Runs at its identity address.
void arm64_kpti_install_ng(int cpu, int num_cpus, u64 swapper_phys);
extern u32 arm64_kpti_rendezvous;
// Stops a late CPU whose ASID width is below the boot CPU's.
void arm64_asid_bits_verify(void);
// No user mappings: TTBR0 points at the empty table.
void arm64_set_reserved_ttbr0(void);
// Installs a user address space's tables and identifier on this CPU.
void arm64_mm_switch_context(struct mm_struct *mm, unsigned int cpu);
// The ASID allocator: the switch's ASID step (preemption off), the write of
// the translation registers, and the allocator's state for the tests.
void arm64_context_switch_asid(struct mm_struct *mm, unsigned int cpu);
void arm64_cpu_switch_mm(phys_addr_t pgd_phys, struct mm_struct *mm);
int arm64_asid_init(void);
u64 arm64_asid_generation(void);
unsigned int arm64_asid_bits(void);
void arm64_asid_set_bits_for_test(unsigned int bits);
__END_C

// The switch's address-space change; the kernel's own space is installed as
// the empty user table.
static inline void arm64_mm_switch(struct mm_struct *prev, struct mm_struct *next, struct task_struct *tsk)
{
	if (next == &init_mm) {
		arm64_set_reserved_ttbr0();
		return;
	}
	arm64_mm_switch_context(next, smp_processor_id());
}
