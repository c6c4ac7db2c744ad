// The architecture's part of the task record.
#pragma once

#include <zorva/types.h>
#include <zorva/compiler.h>
#include <asm/frame.h>
#include <asm/fpsimd.h>

// The callee-saved state of a switched-out task, in the order the context
// switch stores it: x19-x28, the frame pointer, the stack pointer and the PC
// it resumes at.
struct arm64_cpu_context {
	u64 x19, x20, x21, x22, x23, x24, x25, x26, x27, x28;
	u64 fp;
	u64 sp;
	u64 pc;
};

struct arm64_thread {
	struct arm64_cpu_context saved_context;
	// The user thread pointer (TPIDR_EL0) while the task is switched out.
	u64 user_tls;
	struct arm64_fpsimd_state fp_regs;
	// Hardware-breakpoint state: a single step was in progress when a
	// breakpoint hit; the EL0 breakpoints or watchpoints are off while the
	// thread steps over a hit.
	u8 user_step_pending;
	u8 bp_suspended;
	u8 wp_suspended;
	// The last user fault: its address and syndrome, for the signal frame.
	u64 fault_address;
	u64 fault_code;
};

struct task_struct;
struct mm_struct;

__BEGIN_C
// The architecture's side of a task's life (thread creation, switch, exec)
// and of the idle loop.
int arm64_dup_task_record(struct task_struct *dst, struct task_struct *src);
int arm64_copy_thread(unsigned long clone_flags, unsigned long stack_start, unsigned long arg,
                      struct task_struct *p);
// Switches to `next`; returns, in `next`, the task that ran before it here.
struct task_struct *arm64_switch_to(struct task_struct *prev, struct task_struct *next);
void arm64_flush_thread(int exec);
void arm64_release_thread(struct task_struct *task);
void arm64_setup_new_exec(void);
// A sleeping task's wait channel: the first return address outside the
// scheduler on its stack, or 0.
unsigned long arm64_task_wait_address(struct task_struct *p);
unsigned long return_address(unsigned int level);
unsigned long arm64_align_stack(unsigned long sp);
unsigned long arm64_randomize_brk(struct mm_struct *mm);
// Waits for an interrupt (interrupts masked on entry, unmasked on return).
void arm64_cpu_idle(void);
__noreturn void arm64_cpu_idle_dead(void);
void arm64_kexec_disable_secondaries(void);
__END_C

static_assert(sizeof(struct arm64_cpu_context) == 13 * 8);
