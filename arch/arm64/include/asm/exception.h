// What the exception entry and the return to user mode call besides the trap
// handlers (<asm/traps.h>): system calls, the work loop, and the services of
// tracing, signals, FP/SIMD and context tracking.
#pragma once

#include <asm/fpsimd.h>
#include <zorva/types.h>
#include <zorva/compiler.h>
#include <zorva/percpu.h>
#include <asm/frame.h>
#include <asm/irq.h>

struct pt_regs;
struct task_struct;

typedef long (*syscall_fn_t)(unsigned long, unsigned long, unsigned long, unsigned long,
                             unsigned long, unsigned long);

// The system-call table: handler addresses indexed by the call number.
struct arm64_syscall_table_slots {
	syscall_fn_t slot[NR_SYSCALLS];
};

__BEGIN_C
extern const struct arm64_syscall_table_slots arm64_syscall_table;

long sys_ni_syscall(unsigned long, unsigned long, unsigned long, unsigned long, unsigned long,
                    unsigned long);
long do_ni_syscall(struct pt_regs *regs);
long arm64_sys_rt_sigreturn_entry(unsigned long, unsigned long, unsigned long, unsigned long,
                                  unsigned long, unsigned long);
long sys_rt_sigreturn(struct pt_regs *regs);
long sys_mmap(unsigned long addr, unsigned long len, unsigned long prot, unsigned long flags,
              unsigned long fd, unsigned long off);
long sys_mmap_pgoff(unsigned long addr, unsigned long len, unsigned long prot, unsigned long flags,
                    unsigned long fd, unsigned long pgoff);
long arm64_sys_sched_yield(unsigned long, unsigned long, unsigned long, unsigned long, unsigned long,
                           unsigned long);
// Slot 92: -EINVAL for the 32-bit personality where EL0 has no AArch32.
long arm64_sys_personality(unsigned long persona, unsigned long, unsigned long, unsigned long,
                           unsigned long, unsigned long);

// The exception vectors and the paths other code branches to.
extern char arm64_vectors[];
// The ERET of the return to EL0; while the kernel is unmapped at EL0 the
// instructions after it leave through the trampoline page instead.
extern char arm64_el0_exit_eret[];
void arm64_ret_to_user(void);
void arm64_ret_fast_syscall(void);
void arm64_ret_from_fork(void);
struct task_struct *arm64_cpu_switch_to(struct task_struct *prev, struct task_struct *next);

// The task that enters the kernel from user space on each CPU (a per-CPU
// variable).
DECLARE_PER_CPU(struct task_struct *, arm64_entry_task);


// The return-to-user work loop and what it runs.
void arm64_notify_resume(struct pt_regs *regs, unsigned long thread_flags);
void arm64_deliver_signal(struct pt_regs *regs);
void uprobe_notify_resume(struct pt_regs *regs);
int arm64_syscall_trace_enter(struct pt_regs *regs);
void arm64_syscall_trace_exit(struct pt_regs *regs);
void context_tracking_user_exit(void);
void context_tracking_user_enter(void);
__END_C
