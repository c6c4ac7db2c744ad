// Debug monitors: the per-CPU enable counts of monitor and kernel debug
// events, software step of kernel and user contexts, and the hook lists that
// claim BRK and step exceptions, with the two handlers the debug-exception
// table calls.
#include <zorva/kernel.h>
#include <zorva/printk.h>
#include <zorva/init.h>
#include <zorva/sched.h>
#include <zorva/signal.h>
#include <zorva/spinlock.h>
#include <zorva/bug.h>
#include <zorva/errno.h>
#include <zorva/start.h>
#include <zorva/lockdep.h>
#include <zorva/rcupdate.h>
#include <zorva/cpuhotplug.h>
#include <asm/ptrace.h>
#include <asm/esr.h>
#include <asm/traps.h>
#include <asm/debug-monitors.h>
#include <asm/thread_info.h>
#include <asm/cpufeature.h>
#include <asm/irqflags.h>
#include <asm/sysreg.h>
#include <asm/nofault.h>
#include <zorva/percpu.h>
#include <zorva/debugfs.h>


extern "C" {
// When false, enabling never sets MDE/KDE ("nodebugmon", debugfs
// "debug_enabled").
bool debug_enabled = true;
}

namespace {

// Each CPU's users of monitor and kernel debug events.
DEFINE_PER_CPU(u32, dbgmon_mde_users);
DEFINE_PER_CPU(u32, dbgmon_kde_users);

bool preemptible(void) { return preempt_count() == 0 && !arch_irqs_disabled(); }

// --- hook lists --------------------------------------------------------------
//
// Writers hold the list's spinlock; readers walk without it under RCU, so an
// entry is published with a release store and a removed entry keeps its
// forward link until a grace period has passed.

void hook_list_add(struct list_head *entry, struct list_head *head)
{
	struct list_head *next = head->next;
	entry->next = next;
	entry->prev = head;
	__atomic_store_n(&head->next, entry, __ATOMIC_RELEASE);
	next->prev = entry;
}

void hook_list_del(struct list_head *entry)
{
	entry->next->prev = entry->prev;
	WRITE_ONCE(entry->prev->next, entry->next);
	entry->prev = LIST_POISON2;
}

struct list_head *hook_list_next(struct list_head *pos)
{
	return __atomic_load_n(&pos->next, __ATOMIC_ACQUIRE);
}

LIST_HEAD(step_hooks);
DEFINE_SPINLOCK(step_hook_lock);
LIST_HEAD(break_hooks);
DEFINE_SPINLOCK(break_hook_lock);

void set_regs_spsr_ss(struct pt_regs *regs) { regs->pstate |= PSR_SS_BIT; }
void clear_regs_spsr_ss(struct pt_regs *regs) { regs->pstate &= ~PSR_SS_BIT; }

int __init nodebugmon_setup(char *str)
{
	debug_enabled = false;
	return 0;
}
early_param("nodebugmon", nodebugmon_setup);

int __init dbgmon_setup(void)
{
	__cpuhp_setup_state(CPUHP_AP_ARM64_DEBUG_MONITORS_STARTING, "arm64/debug_monitors:starting",
	                    true, dbgmon_cpu_starting, nullptr, false);
	return 0;
}
postcore_initcall(dbgmon_setup);

int __init dbgmon_debugfs_setup(void)
{
	debugfs_create_bool("debug_enabled", 0644, nullptr, &debug_enabled);
	return 0;
}
fs_initcall(dbgmon_debugfs_setup);

arch_initcall(arm64_debug_traps_setup);

} // namespace

extern "C" {

u8 dbgmon_arch_version(void)
{
	return cpufeature_sanitised_reg_value(SYS_ID_AA64DFR0_EL1) & 0xf;
}

u32 dbgmon_mdscr_get(void) { return (u32)read_sysreg(mdscr_el1); }

void dbgmon_mdscr_set(u32 mdscr)
{
	unsigned long flags = arch_local_save_flags();

	__asm__ __volatile__("msr daifset, #0xf" ::: "memory");
	if (!arch_irqs_disabled_flags(flags))
		trace_hardirqs_off();
	write_sysreg(mdscr, mdscr_el1);
	if (!arch_irqs_disabled_flags(flags))
		trace_hardirqs_on();
	arch_local_irq_restore(flags);
}

// Unlocks the OS lock so that debug exceptions can be taken on this CPU.
int dbgmon_cpu_starting(unsigned int cpu)
{
	write_sysreg(0, oslar_el1);
	isb();
	return 0;
}

void dbgmon_enable(int el)
{
	u32 enable = 0;

	WARN_ON(preemptible());

	if (__atomic_add_fetch(this_cpu_ptr(&dbgmon_mde_users), 1, __ATOMIC_RELAXED) == 1)
		enable = DBG_MDSCR_MDE;
	if (el == DBG_ACTIVE_EL1 && __atomic_add_fetch(this_cpu_ptr(&dbgmon_kde_users), 1, __ATOMIC_RELAXED) == 1)
		enable |= DBG_MDSCR_KDE;

	if (enable && debug_enabled)
		dbgmon_mdscr_set(dbgmon_mdscr_get() | enable);
}

void dbgmon_disable(int el)
{
	u32 disable = 0;

	WARN_ON(preemptible());

	if (__atomic_sub_fetch(this_cpu_ptr(&dbgmon_mde_users), 1, __ATOMIC_RELAXED) == 0)
		disable = DBG_MDSCR_MDE;
	if (el == DBG_ACTIVE_EL1 && __atomic_sub_fetch(this_cpu_ptr(&dbgmon_kde_users), 1, __ATOMIC_RELAXED) == 0)
		disable |= DBG_MDSCR_KDE;

	if (disable)
		dbgmon_mdscr_set(dbgmon_mdscr_get() & ~disable);
}

// Kernel single step: the next instruction of the frame's context runs and
// then takes a step exception. Interrupts must be masked.
void dbgmon_kernel_step_on(struct pt_regs *regs)
{
	WARN_ON(!arch_irqs_disabled());
	set_regs_spsr_ss(regs);
	dbgmon_mdscr_set(dbgmon_mdscr_get() | DBG_MDSCR_SS);
	dbgmon_enable(DBG_ACTIVE_EL1);
}

void dbgmon_kernel_step_off(void)
{
	WARN_ON(!arch_irqs_disabled());
	dbgmon_mdscr_set(dbgmon_mdscr_get() & ~DBG_MDSCR_SS);
	dbgmon_disable(DBG_ACTIVE_EL1);
}

bool dbgmon_kernel_step_active(void)
{
	WARN_ON(!arch_irqs_disabled());
	return dbgmon_mdscr_get() & DBG_MDSCR_SS;
}

// User single step: the task's flag keeps stepping on across kernel entries
// (the entry code switches MDSCR_EL1.SS by it).
void arm64_task_set_single_step(struct task_struct *task)
{
	if (!test_and_set_tsk_thread_flag(task, TIF_SINGLESTEP))
		set_regs_spsr_ss(task_pt_regs(task));
}

void arm64_task_clear_single_step(struct task_struct *task)
{
	clear_tsk_thread_flag(task, TIF_SINGLESTEP);
}

void dbgmon_user_step_rewind(struct task_struct *task)
{
	if (test_tsk_thread_flag(task, TIF_SINGLESTEP))
		set_regs_spsr_ss(task_pt_regs(task));
}

void dbgmon_user_step_skip(struct task_struct *task)
{
	if (test_tsk_thread_flag(task, TIF_SINGLESTEP))
		clear_regs_spsr_ss(task_pt_regs(task));
}

void dbgmon_step_hook_add(struct step_hook *hook)
{
	spin_lock(&step_hook_lock);
	hook_list_add(&hook->node, &step_hooks);
	spin_unlock(&step_hook_lock);
}

void dbgmon_step_hook_remove(struct step_hook *hook)
{
	spin_lock(&step_hook_lock);
	hook_list_del(&hook->node);
	spin_unlock(&step_hook_lock);
	synchronize_rcu();
}

void dbgmon_break_hook_add(struct break_hook *hook)
{
	spin_lock(&break_hook_lock);
	hook_list_add(&hook->node, &break_hooks);
	spin_unlock(&break_hook_lock);
}

void dbgmon_break_hook_remove(struct break_hook *hook)
{
	spin_lock(&break_hook_lock);
	hook_list_del(&hook->node);
	spin_unlock(&break_hook_lock);
	synchronize_rcu();
}

// The first step hook that handles the exception ends the walk.
int dbgmon_call_step_hooks(struct pt_regs *regs, unsigned int esr)
{
	int retval = DBG_HOOK_ERROR;

	rcu_read_lock();
	for (struct list_head *pos = hook_list_next(&step_hooks); pos != &step_hooks;
	     pos = hook_list_next(pos)) {
		struct step_hook *hook = container_of(pos, struct step_hook, node);
		retval = hook->fn(regs, esr);
		if (retval == DBG_HOOK_HANDLED)
			break;
	}
	rcu_read_unlock();
	return retval;
}

// The last matching break hook in walk order is called: with insertion at the
// front, the earliest registered one.
int dbgmon_call_break_hooks(struct pt_regs *regs, unsigned int esr)
{
	int (*fn)(struct pt_regs *, unsigned int) = nullptr;

	rcu_read_lock();
	for (struct list_head *pos = hook_list_next(&break_hooks); pos != &break_hooks;
	     pos = hook_list_next(pos)) {
		struct break_hook *hook = container_of(pos, struct break_hook, node);
		if ((esr & hook->esr_mask) == hook->esr_val)
			fn = hook->fn;
	}
	rcu_read_unlock();
	return fn ? fn(regs, esr) : DBG_HOOK_ERROR;
}

void dbgmon_user_sigtrap(int si_code)
{
	struct pt_regs *regs = task_pt_regs(current);

	if (WARN_ON(!user_mode(regs)))
		return;
	if (interrupts_enabled(regs)) {
		trace_hardirqs_on();
		arch_local_irq_enable();
	}

	struct siginfo info = {};
	info.si_signo = SIGTRAP;
	info.si_errno = 0;
	info.si_code = si_code;
	info.si_addr = (void *)instruction_pointer(regs);
	signal_force_info(SIGTRAP, &info, current);
}

int arm64_single_step_handler(unsigned long addr, unsigned int esr, struct pt_regs *regs)
{
	// Breakpoints the breakpoint code suspended while stepping over a hit.
	if (!arm64_hw_breakpoint_rearm(regs))
		return 0;
	if (!user_mode(regs) && arm64_kprobe_single_step_handler(regs, esr) == DBG_HOOK_HANDLED)
		return 0;
	if (dbgmon_call_step_hooks(regs, esr) == DBG_HOOK_HANDLED)
		return 0;

	if (user_mode(regs)) {
		dbgmon_user_sigtrap(TRAP_TRACE);
		// Step the next instruction as well.
		dbgmon_user_step_rewind(current);
	} else {
		printk(KERN_WARNING "Unexpected kernel single-step exception at EL1\n");
		// Re-arm the step so that the stepping goes on.
		set_regs_spsr_ss(regs);
	}
	return 0;
}

int arm64_brk_handler(unsigned long addr, unsigned int esr, struct pt_regs *regs)
{
	// Probes are planted in kernel text only; a user BRK #4 is not theirs
	// (the probe handler claims every BRK it is offered).
	if (!user_mode(regs) && (esr & ESR_ELx_BRK64_ISS_COMMENT_MASK) == KPROBES_BRK_IMM &&
	    arm64_kprobe_breakpoint_handler(regs, esr) == DBG_HOOK_HANDLED)
		return 0;
	if (dbgmon_call_break_hooks(regs, esr) == DBG_HOOK_HANDLED)
		return 0;

	if (user_mode(regs)) {
		dbgmon_user_sigtrap(TRAP_BRKPT);
		return 0;
	}
	printk(KERN_WARNING "Unexpected kernel BRK exception at EL1\n");
	return -EFAULT;
}

// The A32 breakpoint instruction debuggers use, any condition.
int dbgmon_a32_break(struct pt_regs *regs)
{
	constexpr u32 kA32BreakInsn = 0x07f001f0;
	u32 instr;

	if (!compat_user_mode(regs))
		return -EFAULT;
	if (regs->pc >= TASK_SIZE || arm64_read_user_u32_nofault(regs->pc, &instr))
		return -EFAULT;
	if ((instr & ~0xf0000000u) != kA32BreakInsn)
		return -EFAULT;
	dbgmon_user_sigtrap(TRAP_BRKPT);
	return 0;
}

// Installs the step and BRK rows of the debug-exception table.
int arm64_debug_traps_setup(void)
{
	arm64_debug_fault_hook(DBG_ESR_EVT_HWSS, arm64_single_step_handler, SIGTRAP, TRAP_TRACE,
	                       "single-step handler");
	arm64_debug_fault_hook(DBG_ESR_EVT_BRK, arm64_brk_handler, SIGTRAP, TRAP_BRKPT,
	                       "ptrace BRK handler");
	return 0;
}

}
