// What the two halves of the architected timer driver share: the system-
// register timers (arm_arch_timer.cpp) and the memory-mapped timer frames
// (arm_arch_timer_mem.cpp).
#pragma once

#include <zorva/types.h>
#include <zorva/compiler.h>

struct dt_node;

// The kinds of timer present.
#define ARCH_TIMER_TYPE_CP15 1U
#define ARCH_TIMER_TYPE_MEM 2U

__BEGIN_C
extern u32 arch_timer_rate;
extern unsigned int arch_timers_present;
// The memory-mapped frame runs its virtual timer.
extern bool arch_timer_mem_use_virtual;

// The rate from "clock-frequency" (np may be null) or `rate`, once.
void arch_timer_rate_configure(u32 rate, struct dt_node *np);
// The banner, the clock source, the hypervisor's counter and the scheduler
// clock.
int arch_timer_common_init(void);
void arch_timer_vdso_direct_disable(void);
// The interrupts of the four slots (0: none).
void arch_timer_set_ppis(int phys_secure, int phys_nonsecure, int virt, int hyp);
// Chooses the slot (0 secure physical, 1 non-secure physical, 2 virtual,
// 3 hypervisor) from the exception levels and the interrupts set.
int arch_timer_slot_select(void);
int arch_timer_cp15_register(bool c3stop, bool no_tick_in_suspend);
void arch_timer_workaround_check_acpi(const char *oem_id, const char *oem_table_id, u32 revision);

// Memory-mapped frames.
bool arch_timer_mem_needs_probing(void);
u64 arch_timer_mem_counter_read(void);
__END_C
