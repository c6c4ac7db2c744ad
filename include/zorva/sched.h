// The task record. Only the fields the code built so far uses are here; the
// task core extends it.
#pragma once

#include <zorva/types.h>
#include <zorva/compiler.h>

#define TASK_COMM_LEN 16

struct task_struct {
	u64 thread_flags;
	int preempt_count;
	int pid;
	void *stack;
	u64 stack_canary;
	char comm[TASK_COMM_LEN];
};

__BEGIN_C
extern struct task_struct init_task;
extern char init_stack[];
extern char init_stack_top[];
__END_C

#ifdef TALVEK_HOST
// Host unit tests run kernel code on one thread, standing in for the boot
// CPU's task.
static inline struct task_struct *get_current(void) { return &init_task; }
#else
// While in the kernel, SP_EL0 holds the current task.
static inline struct task_struct *get_current(void)
{
	unsigned long sp_el0;
	__asm__("mrs %0, sp_el0" : "=r"(sp_el0));
	return (struct task_struct *)sp_el0;
}
#endif
#define current get_current()

static inline int preempt_count(void) { return READ_ONCE(current->preempt_count); }
static inline void preempt_count_add(int n) { current->preempt_count += n; barrier(); }
static inline void preempt_count_sub(int n) { barrier(); current->preempt_count -= n; }
#define preempt_disable() preempt_count_add(1)
#define preempt_enable() preempt_count_sub(1)
#define preempt_enable_no_resched() preempt_count_sub(1)

// The preemption counter's interrupt fields: soft-interrupt count (bits
// 8-15, bit 8 while serving), hard-interrupt nesting (16-19), NMI (20).
#define SOFTIRQ_MASK 0x0000ff00
#define HARDIRQ_MASK 0x000f0000
#define NMI_MASK 0x00100000
// In hard or soft interrupt or NMI context (or with bottom halves disabled).
#define in_interrupt() (preempt_count() & (HARDIRQ_MASK | SOFTIRQ_MASK | NMI_MASK))
