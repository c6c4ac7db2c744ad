// Self-hosted debug: the per-CPU enable counts of the debug monitors, software
// step of kernel and user contexts, and the hook lists through which ptrace,
// the kernel debugger, probes and the BUG/WARN traps claim BRK and step
// exceptions.
#pragma once

#include <zorva/types.h>
#include <zorva/compiler.h>
#include <zorva/list.h>

// MDSCR_EL1 bits.
#define DBG_MDSCR_SS (1 << 0)
#define DBG_MDSCR_KDE (1 << 13)
#define DBG_MDSCR_MDE (1 << 15)

// Exception levels for dbgmon_enable/dbgmon_disable.
#define DBG_ACTIVE_EL0 0
#define DBG_ACTIVE_EL1 1

// Hook results.
#define DBG_HOOK_HANDLED 0
#define DBG_HOOK_ERROR 1

// BRK immediates in use.
#define KPROBES_BRK_IMM 0x004

struct pt_regs;
struct task_struct;

struct step_hook {
	struct list_head node;
	int (*fn)(struct pt_regs *regs, unsigned int esr);
};

struct break_hook {
	struct list_head node;
	u32 esr_mask;
	u32 esr_val;
	int (*fn)(struct pt_regs *regs, unsigned int esr);
};

__BEGIN_C
extern bool debug_enabled;

u32 dbgmon_mdscr_get(void);
void dbgmon_mdscr_set(u32 mdscr);
void dbgmon_enable(int el);
void dbgmon_disable(int el);
void dbgmon_kernel_step_on(struct pt_regs *regs);
void dbgmon_kernel_step_off(void);
bool dbgmon_kernel_step_active(void);
void arm64_task_set_single_step(struct task_struct *task);
void arm64_task_clear_single_step(struct task_struct *task);
void dbgmon_user_step_rewind(struct task_struct *task);
void dbgmon_user_step_skip(struct task_struct *task);
void dbgmon_step_hook_add(struct step_hook *hook);
void dbgmon_step_hook_remove(struct step_hook *hook);
void dbgmon_break_hook_add(struct break_hook *hook);
void dbgmon_break_hook_remove(struct break_hook *hook);
int dbgmon_call_step_hooks(struct pt_regs *regs, unsigned int esr);
int dbgmon_call_break_hooks(struct pt_regs *regs, unsigned int esr);
u8 dbgmon_arch_version(void);
int arm64_single_step_handler(unsigned long addr, unsigned int esr, struct pt_regs *regs);
int arm64_brk_handler(unsigned long addr, unsigned int esr, struct pt_regs *regs);
int dbgmon_a32_break(struct pt_regs *regs);
void dbgmon_user_sigtrap(int si_code);
int dbgmon_cpu_starting(unsigned int cpu);
int arm64_debug_traps_setup(void);

// Services of the probes and the breakpoint code the handlers consult first.
int arm64_kprobe_breakpoint_handler(struct pt_regs *regs, unsigned int esr);
int arm64_kprobe_single_step_handler(struct pt_regs *regs, unsigned int esr);
int arm64_hw_breakpoint_rearm(struct pt_regs *regs);
struct task_struct;
// At every context switch: the next task's breakpoints take over the slots.
void arm64_hw_breakpoint_switch_task(struct task_struct *next);
// Exec: the task's ptrace breakpoints are released.
void arm64_hw_breakpoint_flush_thread(struct task_struct *task);
__END_C

__BEGIN_C
// Unregisters the task's ptrace breakpoint and watchpoint slots.
void arm64_hw_breakpoint_release_task(struct task_struct *task);
__END_C
