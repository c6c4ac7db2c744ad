// The Arm generic timer's system registers: the counters, the per-CPU
// virtual and physical timers, and the kernel's counter-access control.
#pragma once

#include <zorva/types.h>
#include <asm/sysreg.h>

// Timer control register bits.
#define ARCH_TIMER_CTRL_ENABLE (1U << 0)
#define ARCH_TIMER_CTRL_IT_MASK (1U << 1)
#define ARCH_TIMER_CTRL_IT_STAT (1U << 2)

// CNTKCTL_EL1 bits.
#define ARCH_TIMER_USR_PCT_ACCESS_EN (1U << 0)
#define ARCH_TIMER_USR_VCT_ACCESS_EN (1U << 1)
#define ARCH_TIMER_VIRT_EVT_EN (1U << 2)
#define ARCH_TIMER_EVT_TRIGGER_SHIFT 4
#define ARCH_TIMER_EVT_TRIGGER_MASK (0xfU << ARCH_TIMER_EVT_TRIGGER_SHIFT)
#define ARCH_TIMER_USR_VT_ACCESS_EN (1U << 8)
#define ARCH_TIMER_USR_PT_ACCESS_EN (1U << 9)

// The event stream runs at this rate.
#define ARCH_TIMER_EVT_STREAM_FREQ 10000

enum arch_timer_reg {
	ARCH_TIMER_REG_CTRL,
	ARCH_TIMER_REG_TVAL,
};

static inline u32 arch_timer_cntfrq(void) { return (u32)read_sysreg(cntfrq_el0); }

// The virtual counter, read after an ISB so that it is not taken early.
static inline u64 arch_counter_read_cntvct(void)
{
	isb();
	return read_sysreg(cntvct_el0);
}

static inline u64 arch_counter_read_cntvct_raw(void) { return read_sysreg(cntvct_el0); }

static inline u32 arch_timer_cntkctl_get(void) { return (u32)read_sysreg(cntkctl_el1); }
static inline void arch_timer_cntkctl_set(u32 value) { write_sysreg(value, cntkctl_el1); }

// The virtual and physical EL1 timers.
static inline void arch_timer_virt_write(enum arch_timer_reg reg, u32 value)
{
	if (reg == ARCH_TIMER_REG_CTRL)
		write_sysreg(value, cntv_ctl_el0);
	else
		write_sysreg(value, cntv_tval_el0);
	isb();
}

static inline void arch_timer_phys_write(enum arch_timer_reg reg, u32 value)
{
	if (reg == ARCH_TIMER_REG_CTRL)
		write_sysreg(value, cntp_ctl_el0);
	else
		write_sysreg(value, cntp_tval_el0);
	isb();
}

static inline u32 arch_timer_virt_read(enum arch_timer_reg reg)
{
	return (u32)(reg == ARCH_TIMER_REG_CTRL ? read_sysreg(cntv_ctl_el0) : read_sysreg(cntv_tval_el0));
}

static inline u32 arch_timer_phys_read(enum arch_timer_reg reg)
{
	return (u32)(reg == ARCH_TIMER_REG_CTRL ? read_sysreg(cntp_ctl_el0) : read_sysreg(cntp_tval_el0));
}

static inline void arch_timer_virt_cval_write(u64 value) { write_sysreg(value, cntv_cval_el0); }
static inline void arch_timer_phys_cval_write(u64 value) { write_sysreg(value, cntp_cval_el0); }
