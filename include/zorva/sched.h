// The task record. Only the fields the code built so far uses are here; the
// task core extends it.
#pragma once

#include <zorva/types.h>
#include <zorva/compiler.h>

#define TASK_COMM_LEN 16

// Task states.
#define TASK_RUNNING 0x0
#define TASK_INTERRUPTIBLE 0x1
#define TASK_UNINTERRUPTIBLE 0x2

struct task_struct {
	u64 thread_flags;
	int preempt_count;
	int pid;
	void *stack;
	u64 stack_canary;
	char comm[TASK_COMM_LEN];
	long state;
};

__BEGIN_C
extern struct task_struct init_task;
extern char init_stack[];
extern char init_stack_top[];
// Gives up the CPU until the current task is woken (its state was set to a
// sleeping state before the call).
void schedule(void);
// Makes a sleeping task runnable; whether it was woken.
int wake_up_process(struct task_struct *task);
__END_C

#ifdef TALVEK_HOST
// Host unit tests: the test support supplies the current task.
__BEGIN_C
struct task_struct *get_current(void);
__END_C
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

// The state store is ordered before the caller's later test of its wake-up
// condition, so a waker that changes the condition and then wakes the task
// cannot be missed.
#define set_current_state(s)                                \
	do {                                                    \
		WRITE_ONCE(current->state, (long)(s));              \
		__atomic_thread_fence(__ATOMIC_SEQ_CST);            \
	} while (0)
#define __set_current_state(s) WRITE_ONCE(current->state, (long)(s))

static inline int preempt_count(void) { return READ_ONCE(current->preempt_count); }
static inline void preempt_count_add(int n) { current->preempt_count += n; barrier(); }
static inline void preempt_count_sub(int n) { barrier(); current->preempt_count -= n; }
#define preempt_disable() preempt_count_add(1)
#define preempt_enable() preempt_count_sub(1)
#define preempt_enable_no_resched() preempt_count_sub(1)
