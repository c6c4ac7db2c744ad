// The architecture's side of a task's life: duplicating a task record,
// preparing a new thread's first registers, switching the CPU between tasks
// (FP/SIMD, thread pointer, breakpoints, user-access override), exec
// clean-up, the wait channel, stack and heap randomisation, the idle wait,
// the register dump of oopses and warnings, and halt, power-off and restart.
#include <zorva/kernel.h>
#include <zorva/printk.h>
#include <zorva/sprintf.h>
#include <zorva/sched.h>
#include <zorva/kallsyms.h>
#include <asm/ptrace.h>
#include <asm/stacktrace.h>
#include <asm/exception.h>

extern "C" {

// Each CPU's entry task.
DEFINE_PER_CPU(struct task_struct *, arm64_entry_task) = &init_task;

struct pt_regs *task_pt_regs(struct task_struct *task)
{
	return (struct pt_regs *)((char *)task->stack + THREAD_SIZE) - 1;
}

void arm64_dump_regs(struct pt_regs *regs)
{
	char sym[KSYM_SYMBOL_LEN];
	u64 lr, sp;
	int top_reg;

	// A 32-bit user frame keeps its link register in x14 and SP in x13.
	if (compat_user_mode(regs)) {
		lr = regs->regs[14];
		sp = regs->regs[13];
		top_reg = 12;
	} else {
		lr = regs->regs[30];
		sp = regs->sp;
		top_reg = 29;
	}

	regs_print_task_info(KERN_DEFAULT);
	sprint_symbol(sym, instruction_pointer(regs));
	printk("PC is at %s\n", sym);
	sprint_symbol(sym, lr);
	printk("LR is at %s\n", sym);
	printk("pc : [<%016llx>] lr : [<%016llx>] pstate: %08llx\n", regs->pc, lr, regs->pstate);
	printk("sp : %016llx\n", sp);

	// Two registers a line, from the top one down: an odd register first,
	// then the even one below it.
	for (int i = top_reg; i >= 0;) {
		char line[2 * sizeof("x29: 0123456789abcdef ")];
		int n = snprintf(line, sizeof(line), "x%-2d: %016llx ", i, regs->regs[i]);
		i--;
		if (i >= 0 && i % 2 == 0) {
			snprintf(line + n, sizeof(line) - n, "x%-2d: %016llx ", i, regs->regs[i]);
			i--;
		}
		printk("%s\n", line);
	}
}

void arm64_show_regs_backtrace(struct pt_regs *regs)
{
	arm64_dump_regs(regs);
	dump_backtrace(regs, nullptr);
}

void show_regs(struct pt_regs *regs) { arm64_show_regs_backtrace(regs); }

}

// ---- Halt, power-off and restart ----

#include <zorva/printk.h>
#include <zorva/reboot.h>
#include <zorva/efi.h>
#include <asm/machine.h>
#include <asm/irqflags.h>
#include <asm/smp.h>

extern "C" {

void (*arm64_restart_hook)(int mode, const char *cmd);

void arm64_machine_halt(void)
{
	arch_local_irq_disable();
	arm64_smp_stop_others();
	for (;;)
		cpu_relax();
}

void arm64_machine_power_off(void)
{
	arch_local_irq_disable();
	arm64_smp_stop_others();
	if (pm_power_off)
		pm_power_off();
}

void arm64_machine_restart(const char *cmd)
{
	arch_local_irq_disable();
	arm64_smp_stop_others();
	if (efi_enabled(EFI_RUNTIME_SERVICES))
		efi_reboot(restart_mode, nullptr);
	if (arm64_restart_hook)
		arm64_restart_hook(restart_mode, cmd);
	else
		restart_handlers_run(cmd);
	// Nothing reset the machine.
	printk("Reboot failed -- System halted\n");
	for (;;)
		cpu_relax();
}

}

// ---- Threads and the switch ----

#include <zorva/string.h>
#include <zorva/cpumask.h>
#include <zorva/start.h>
#include <zorva/mm_types.h>
#include <asm/processor.h>
#include <asm/cpufeature.h>
#include <asm/sysreg.h>
#include <asm/smp.h>
#include <asm/debug-monitors.h>
#include <zorva/cpuhotplug.h>
#include <zorva/random.h>
#include <asm/thread_info.h>
#include <asm/memory.h>

namespace {

// The clone flag that hands a new thread pointer in x3.
constexpr unsigned long kCloneSetTls = 0x00080000;
// PSTATE.UAO in a saved frame.
constexpr u64 kPsrUao = 0x00800000;
// No CPU holds the state.
constexpr u32 kFpsimdNoCpu = CONFIG_NR_CPUS;

// The user thread pointer follows the task; TPIDRRO_EL0 is cleared unless
// the entry trampoline uses it as scratch.
void tls_thread_switch(struct task_struct *next)
{
	current->thread.user_tls = read_sysreg(tpidr_el0);
	if (!cpus_have_const_cap(ARM64_HAS_KPTI))
		write_sysreg(0, tpidrro_el0);
	write_sysreg(next->thread.user_tls, tpidr_el0);
}

// With the user-access override, kernel-limit tasks make unprivileged
// loads and stores act as privileged ones.
void uao_thread_switch(struct task_struct *next)
{
	if (!cpus_have_const_cap(ARM64_HAS_USER_ACCESS_OVERRIDE))
		return;
	if (next->addr_limit == KERNEL_DS)
		__asm__ __volatile__(".inst 0xd500417f" ::: "memory");  // msr uao, #1
	else
		__asm__ __volatile__(".inst 0xd500407f" ::: "memory");  // msr uao, #0
}

} // namespace

extern "C" {

int arm64_dup_task_record(struct task_struct *dst, struct task_struct *src)
{
	if (current->mm)
		arm64_fpsimd_preserve_current_state();
	*dst = *src;
	return 0;
}

// A user thread starts as a copy of the caller's user frame (returning 0);
// a kernel thread starts at EL1 in the function (stack_start) with its
// argument. Both begin at the fork return.
int arm64_copy_thread(unsigned long clone_flags, unsigned long stack_start, unsigned long arg,
                      struct task_struct *p)
{
	struct pt_regs *childregs = task_pt_regs(p);

	memset(&p->thread.saved_context, 0, sizeof(p->thread.saved_context));
	if (!(p->flags & TF_KTHREAD)) {
		*childregs = *task_pt_regs(current);
		childregs->regs[0] = 0;
		// The saved copy may be stale: the live register is current.
		p->thread.user_tls = read_sysreg(tpidr_el0);
		if (stack_start)
			childregs->sp = stack_start;
		if (clone_flags & kCloneSetTls)
			p->thread.user_tls = task_pt_regs(current)->regs[3];
	} else {
		memset(childregs, 0, sizeof(*childregs));
		childregs->pstate = PSR_MODE_EL1h;
		if (cpus_have_const_cap(ARM64_HAS_USER_ACCESS_OVERRIDE))
			childregs->pstate |= kPsrUao;
		p->thread.saved_context.x19 = stack_start;
		p->thread.saved_context.x20 = arg;
	}
	p->thread.saved_context.pc = (u64)arm64_ret_from_fork;
	p->thread.saved_context.sp = (u64)childregs;
	p->thread.user_step_pending = 0;
	p->thread.bp_suspended = 0;
	p->thread.wp_suspended = 0;
	// The registers hold nobody's copy of the new task's state yet.
	p->thread.fp_regs.cpu = kFpsimdNoCpu;
	set_tsk_thread_flag(p, TIF_FPSTATE_STALE);
	return 0;
}

struct task_struct *arm64_switch_to(struct task_struct *prev, struct task_struct *next)
{
	arm64_fpsimd_thread_switch(next);
	tls_thread_switch(next);
	arm64_hw_breakpoint_switch_task(next);
	__this_cpu_write(arm64_entry_task, next);
	uao_thread_switch(next);
	// Cache and TLB maintenance done for prev completes before it may run
	// on another CPU.
	dsb(ish);
	return arm64_cpu_switch_to(prev, next);
}

void arm64_flush_thread(int exec)
{
	arm64_fpsimd_flush_thread();
	write_sysreg(0, tpidr_el0);
	current->thread.user_tls = 0;
	arm64_hw_breakpoint_flush_thread(current);
}

void arm64_release_thread(struct task_struct *task) {}

// Every process is a native 64-bit one: its address space has no context
// flags to reset.
void arm64_setup_new_exec(void) {}

// The first return address outside the scheduler on a sleeping task's
// stack, within 17 frames.
unsigned long arm64_task_wait_address(struct task_struct *p)
{
	struct unwind_state frame;
	unsigned long ret = 0;

	if (!p || p == current || READ_ONCE(p->state) == TASK_RUNNING)
		return 0;
	if (!task_stack_get_ref(p))
		return 0;
	frame.fp = p->thread.saved_context.fp;
	frame.pc = p->thread.saved_context.pc;
	frame.graph = 0;
	for (int count = 0; count < 17; count++) {
		if (frame_unwind_step(p, &frame))
			break;
		if (!addr_in_sched_text(frame.pc)) {
			ret = frame.pc;
			break;
		}
	}
	task_stack_release_ref(p);
	return ret;
}

// The return address `level` frames above the caller.
noinline unsigned long return_address(unsigned int level)
{
	struct unwind_state frame;

	frame.fp = (u64)__builtin_frame_address(0);
	frame.pc = (u64)return_address;
	frame.graph = 0;
	unsigned int skip = level + 2;
	for (;;) {
		if (frame_unwind_step(current, &frame))
			return 0;
		if (!skip--)
			return frame.pc;
	}
}

// Up to 64 KiB lower unless randomisation is off, 16-byte aligned.
unsigned long arm64_align_stack(unsigned long sp)
{
	if (!(current->personality & ADDR_NO_RANDOMIZE) && (current->flags & PF_RANDOMIZE)) {
		u64 r;
		get_random_bytes(&r, sizeof(r));
		sp -= r & 0xffff;
	}
	return sp & ~0xfUL;
}

// A random page within 1 GiB above the heap start.
unsigned long arm64_randomize_brk(struct mm_struct *mm)
{
	u64 r;

	get_random_bytes(&r, sizeof(r));
	return ALIGN(mm->brk_current + (r % SZ_1G), PAGE_SIZE);
}

// Interrupts are masked on entry, so an interrupt between the caller's
// check and the wait still ends the wait.
__cpuidle void arm64_cpu_idle(void)
{
	dsb(sy);
	wfi();
	arch_local_irq_enable();
}

__noreturn void arm64_cpu_idle_dead(void) { arm64_cpu_die(); }

void arm64_kexec_disable_secondaries(void) { cpus_offline_secondary(0); }

}
