// Switching the user address space of a CPU.
#pragma once

#include <zorva/types.h>
#include <zorva/compiler.h>
#include <zorva/mm_types.h>
#include <zorva/cpumask.h>
#include <asm/sysreg.h>
#include <asm/memory.h>

struct task_struct;

__BEGIN_C
// No user mappings: TTBR0 points at the empty table.
void arm64_set_reserved_ttbr0(void);
// Installs a user address space's tables and identifier on this CPU.
void arm64_mm_switch_context(struct mm_struct *mm, unsigned int cpu);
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
