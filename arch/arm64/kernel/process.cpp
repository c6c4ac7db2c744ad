// The register dump of oopses and warnings, the user frame of a task, and the
// task each CPU enters the kernel with from user space.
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
