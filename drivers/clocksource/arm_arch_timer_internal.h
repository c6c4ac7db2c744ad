// What the two halves of the architected timer driver share: the system-
// register timers (arm_arch_timer.cpp) and the memory-mapped timer frames
// (arm_arch_timer_mem.cpp).
#pragma once

#include <zorva/types.h>
#include <zorva/compiler.h>
#include <zorva/arm_arch_timer.h>

struct dt_node;

// The event stream's trigger bit for a counter of `rate` Hz: the divisor
// down to a 10 kHz stream rounded to the nearest power of two, as the bit
// position plus one, at most 15.
static inline constexpr u32 arch_timer_evtstrm_trigger(u32 rate)
{
	u32 divisor = rate / 10000;
	u32 pos = divisor ? 32 - (u32)__builtin_clz(divisor) : 0;
	if (pos > 1 && !(divisor & (1U << (pos - 2))))
		pos--;
	return pos > 15 ? 15 : pos;
}

// Control-frame registers.
#define CNTTIDR 0x08
#define CNTACR(n) (0x40 + 4 * (n))
#define CNTACR_RPCT (1U << 0)
#define CNTACR_RVCT (1U << 1)
#define CNTACR_RFRQ (1U << 2)
#define CNTACR_RVOFF (1U << 3)
#define CNTACR_RWVT (1U << 4)
#define CNTACR_RWPT (1U << 5)
// Timer-frame registers.
#define CNTVCT_LO 0x08
#define CNTVCT_HI 0x0c
#define CNTFRQ 0x10
#define CNTP_TVAL 0x28
#define CNTP_CTL 0x2c
#define CNTV_TVAL 0x38
#define CNTV_CTL 0x3c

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
// The frame to use given the mapped control frame: the first frame with a
// virtual timer whose virtual counter and timer may be used (virtual use),
// otherwise the last one whose physical counter and timer may be; null for
// none. Writes every frame's access control on the way.
struct arch_timer_mem_frame *arch_timer_mem_frame_pick(struct arch_timer_mem *mem, void *cntctlbase,
                                                       bool *use_virtual);
// A frame's 64-bit virtual counter from its two 32-bit halves.
u64 arch_timer_mem_frame_counter(const void *cntbase);
// The best frame of a timer (arch_timer_mem_frame_pick over the mapped
// control frame), reported when there is none; sets the frame's use.
struct arch_timer_mem_frame *arch_timer_mem_find_best_frame(struct arch_timer_mem *mem);
// The chosen frame set up as the memory-mapped timer: its clock event
// device and counter. 0 or a negative error.
int arch_timer_mem_frame_register(struct arch_timer_mem_frame *frame);
// Frequency of a timer frame from its CNTFRQ (0 when it cannot be mapped).
u32 arch_timer_mem_frame_get_cntfrq(struct arch_timer_mem_frame *frame);
__END_C
