// FP/SIMD register state. Each user task owns a saved copy; the copy goes
// back into the registers only on the way to user space, and only when the
// CPU no longer holds that task's values: a CPU remembers whose record it
// last loaded (its last owner), and a record remembers the CPU it was last
// loaded on, so a task that left and came back finds out whether another
// task used the registers meanwhile. Kernel threads never save or load.
// Kernel code borrows the registers between kernel_neon_begin and
// kernel_neon_end.
#include <zorva/kernel.h>
#include <zorva/sched.h>
#include <zorva/bug.h>
#include <zorva/string.h>
#include <zorva/bottom_half.h>
#include <zorva/signal.h>
#include <zorva/init.h>
#include <zorva/printk.h>
#include <zorva/notifier.h>
#include <zorva/cpu_pm.h>
#include <zorva/cpuhotplug.h>
#include <asm/hwcap.h>
#include <asm/ptrace.h>
#include <asm/fpsimd.h>
#include <asm/cpufeature.h>
#include <asm/irqflags.h>
#include <asm/thread_info.h>

extern "C" {
DEFINE_PER_CPU(struct arm64_fpsimd_state *, arm64_fpsimd_last_owner);
DEFINE_PER_CPU(bool, kernel_neon_busy);
// The registers kept across a UEFI call made where kernel-mode NEON is not
// allowed, and whether the spare holds them.
DEFINE_PER_CPU(struct arm64_fpsimd_state, efi_fpsimd_spare);
DEFINE_PER_CPU(bool, efi_fpsimd_spare_used);
}

namespace {

// The trapped-exception bits of an FP exception's syndrome.
constexpr unsigned int ESR_FP_EXC_IOF = 1U << 0;
constexpr unsigned int ESR_FP_EXC_DZF = 1U << 1;
constexpr unsigned int ESR_FP_EXC_OFF = 1U << 2;
constexpr unsigned int ESR_FP_EXC_UFF = 1U << 3;
constexpr unsigned int ESR_FP_EXC_IXF = 1U << 4;

inline bool have_fpsimd(void) { return !cpus_have_const_cap(ARM64_HAS_NO_FP_SIMD); }

inline struct arm64_fpsimd_state *state_of(struct task_struct *p) { return &p->thread.fp_regs; }

// Softirq code may use kernel-mode NEON: the registers change hands with
// bottom halves disabled.
struct bh_off {
	bh_off() { __local_bh_disable_ip(_RET_IP_, SOFTIRQ_DISABLE_OFFSET); }
	~bh_off() { __local_bh_enable_ip(_RET_IP_, SOFTIRQ_DISABLE_OFFSET); }
};

} // namespace

extern "C" {

// At a switch, interrupts off: the outgoing user task's live values are
// saved; the incoming one reloads on its way out unless the registers still
// hold its values.
void arm64_fpsimd_thread_switch(struct task_struct *next)
{
	if (!have_fpsimd())
		return;
	struct task_struct *prev = current;
	if (prev->mm && !test_tsk_thread_flag(prev, TIF_FPSTATE_STALE))
		arm64_fpsimd_save(state_of(prev));
	if (next->mm) {
		unsigned int cpu = smp_processor_id();
		if (per_cpu(arm64_fpsimd_last_owner, cpu) == state_of(next) && state_of(next)->cpu == cpu)
			clear_tsk_thread_flag(next, TIF_FPSTATE_STALE);
		else
			set_tsk_thread_flag(next, TIF_FPSTATE_STALE);
	}
}

// The return-to-user work: reload a stale state.
void arm64_fpsimd_restore_current_state(void)
{
	if (!have_fpsimd())
		return;
	bh_off guard;
	if (test_and_clear_tsk_thread_flag(current, TIF_FPSTATE_STALE)) {
		unsigned int cpu = smp_processor_id();
		arm64_fpsimd_load(state_of(current));
		per_cpu(arm64_fpsimd_last_owner, cpu) = state_of(current);
		state_of(current)->cpu = cpu;
	}
}

// Signal delivery, fork and ptrace reads: the record becomes current.
void arm64_fpsimd_preserve_current_state(void)
{
	if (!have_fpsimd())
		return;
	bh_off guard;
	if (!test_tsk_thread_flag(current, TIF_FPSTATE_STALE))
		arm64_fpsimd_save(state_of(current));
}

// Signal return: the registers get a new state, which is authoritative
// until the next save (the record in memory is not rewritten).
void arm64_fpsimd_update_current_state(const struct arm64_fpsimd_state *state)
{
	if (!have_fpsimd())
		return;
	bh_off guard;
	arm64_fpsimd_load(state);
	if (test_and_clear_tsk_thread_flag(current, TIF_FPSTATE_STALE)) {
		unsigned int cpu = smp_processor_id();
		per_cpu(arm64_fpsimd_last_owner, cpu) = state_of(current);
		state_of(current)->cpu = cpu;
	}
}

// Exec: a clean state, loaded on the way out.
void arm64_fpsimd_flush_thread(void)
{
	if (!have_fpsimd())
		return;
	bh_off guard;
	memset(state_of(current), 0, sizeof(struct arm64_fpsimd_state));
	state_of(current)->cpu = CONFIG_NR_CPUS;
	set_tsk_thread_flag(current, TIF_FPSTATE_STALE);
}

// The registers nowhere hold this task's state any more (ptrace wrote it,
// or the task is new).
void arm64_fpsimd_flush_task_state(struct task_struct *task)
{
	state_of(task)->cpu = CONFIG_NR_CPUS;
}

bool may_use_simd(void)
{
	return !(preempt_count() & (HARDIRQ_MASK | NMI_MASK)) && !arch_irqs_disabled() &&
	       !__this_cpu_read(kernel_neon_busy);
}

void kernel_neon_begin(void)
{
	if (WARN_ON(!have_fpsimd()))
		return;
	BUG_ON(!may_use_simd());

	__local_bh_disable_ip(_RET_IP_, SOFTIRQ_DISABLE_OFFSET);
	unsigned int cpu = smp_processor_id();
	per_cpu(kernel_neon_busy, cpu) = true;
	// A user task's live values are kept; the task reloads them later.
	if (current->mm && !test_and_set_tsk_thread_flag(current, TIF_FPSTATE_STALE))
		arm64_fpsimd_save(state_of(current));
	per_cpu(arm64_fpsimd_last_owner, cpu) = nullptr;
	preempt_disable();
	__local_bh_enable_ip(_RET_IP_, SOFTIRQ_DISABLE_OFFSET);
}

void kernel_neon_end(void)
{
	if (!have_fpsimd())
		return;
	unsigned int cpu = smp_processor_id();
	bool busy = per_cpu(kernel_neon_busy, cpu);
	per_cpu(kernel_neon_busy, cpu) = false;
	WARN_ON(!busy);
	preempt_enable();
}

void arm64_efi_fpsimd_begin(void)
{
	if (!have_fpsimd())
		return;
	WARN_ON(preempt_count() == 0 && !arch_irqs_disabled());
	if (may_use_simd()) {
		kernel_neon_begin();
		return;
	}
	arm64_fpsimd_save(this_cpu_ptr(&efi_fpsimd_spare));
	__this_cpu_write(efi_fpsimd_spare_used, true);
}

void arm64_efi_fpsimd_end(void)
{
	if (!have_fpsimd())
		return;
	if (__this_cpu_read(efi_fpsimd_spare_used)) {
		__this_cpu_write(efi_fpsimd_spare_used, false);
		arm64_fpsimd_load(this_cpu_ptr(&efi_fpsimd_spare));
		return;
	}
	kernel_neon_end();
}

// FP/SIMD is never trapped in this configuration.
void arm64_fpsimd_access_trap(unsigned int esr, struct pt_regs *regs)
{
	WARN_ON(1);
}

// A trapped floating-point exception from user space: SIGFPE with the code
// of the first trapped exception in the order invalid, divide by zero,
// overflow, underflow, inexact.
void arm64_fpsimd_exception(unsigned int esr, struct pt_regs *regs)
{
	struct siginfo info = {};
	int code = 0;

	if (esr & ESR_FP_EXC_IOF)
		code = FPE_FLTINV;
	else if (esr & ESR_FP_EXC_DZF)
		code = FPE_FLTDIV;
	else if (esr & ESR_FP_EXC_OFF)
		code = FPE_FLTOVF;
	else if (esr & ESR_FP_EXC_UFF)
		code = FPE_FLTUND;
	else if (esr & ESR_FP_EXC_IXF)
		code = FPE_FLTRES;

	info.si_signo = SIGFPE;
	info.si_errno = 0;
	info.si_code = code;
	info.si_addr = (void *)instruction_pointer(regs);
	signal_force_info(SIGFPE, &info, current);
}

}

namespace {

// A CPU entering a low-power state loses its registers: the current user
// task's live values are saved first, and every task reloads afterwards.
int fpsimd_cpu_pm_notify(struct notifier_entry *nb, unsigned long event, void *data)
{
	switch (event) {
	case CPU_PM_ENTER:
		if (current->mm && !test_tsk_thread_flag(current, TIF_FPSTATE_STALE))
			arm64_fpsimd_save(state_of(current));
		__this_cpu_write(arm64_fpsimd_last_owner, nullptr);
		return NOTIFY_OK;
	case CPU_PM_EXIT:
		if (current->mm)
			set_tsk_thread_flag(current, TIF_FPSTATE_STALE);
		return NOTIFY_OK;
	default:
		return NOTIFY_DONE;
	}
}

struct notifier_entry fpsimd_cpu_pm_notifier = {.notifier_call = fpsimd_cpu_pm_notify};

// A dead CPU holds nobody's values.
int fpsimd_cpu_dead(unsigned int cpu)
{
	per_cpu(arm64_fpsimd_last_owner, cpu) = nullptr;
	return 0;
}

int __init fpsimd_init(void)
{
	if (elf_hwcap & HWCAP_FP) {
		cpu_pm_register_notifier(&fpsimd_cpu_pm_notifier);
		__cpuhp_setup_state(CPUHP_ARM64_FPSIMD_DEAD, "arm64/fpsimd:dead", false, nullptr,
		                    fpsimd_cpu_dead, false);
	} else {
		printk(KERN_NOTICE "Floating-point is not implemented\n");
	}
	if (!(elf_hwcap & HWCAP_ASIMD))
		printk(KERN_NOTICE "SIMD is not implemented\n");
	return 0;
}

} // namespace

core_initcall(fpsimd_init);
