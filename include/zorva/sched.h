// The task record. Only the fields the code built so far uses are here; the
// task core extends it.
#pragma once

#include <zorva/types.h>
#include <zorva/compiler.h>
#include <asm/processor.h>
#include <zorva/restart_block.h>
#include <asm/frame.h>

#define TASK_COMM_LEN 16

struct mm_struct;

// The entry code reads the first words at fixed offsets (<asm/frame.h>):
// the thread flags, the address limit and the stack base.
struct task_struct {
	u64 thread_flags;
	u64 addr_limit;
	int preempt_count;
	int pid;
	void *stack;
	u64 stack_canary;
	char comm[TASK_COMM_LEN];
	struct mm_struct *mm;
	struct arm64_thread thread;
	long state;
	u32 flags;
	// The execution domain (personality bits).
	unsigned int personality;
	// Scheduling priority: below 100 real-time or deadline.
	int prio;
	// How late a sleep's timer may fire, to batch wake-ups (ns).
	u64 timer_slack_ns;
	// What the restart system call resumes after an interruption.
	struct restart_block restart_block;
};

static_assert(__builtin_offsetof(struct task_struct, thread_flags) == TSK_TI_FLAGS);
static_assert(__builtin_offsetof(struct task_struct, addr_limit) == TSK_ADDR_LIMIT);
static_assert(__builtin_offsetof(struct task_struct, stack) == TSK_STACK);
static_assert(__builtin_offsetof(struct task_struct, thread.saved_context) == TSK_CPU_CONTEXT);
// Task flags (`flags`).
#define TF_IDLE 0x00000002U				// a CPU's idle task
#define TF_EXITING 0x00000004U			// the task is exiting
#define TF_NO_SETAFFINITY 0x04000000U	// user space may not change its CPUs
#define PF_MEMALLOC 0x00000800U			// allocating on behalf of reclaim
#define PF_MEMALLOC_NOFS 0x00040000U		// no file-system calls from reclaim
#define PF_MEMALLOC_NOIO 0x00080000U		// no I/O from reclaim
#define PF_RANDOMIZE 0x00400000U		// address-space randomisation
#define PF_NOFREEZE 0x00008000U			// never frozen
#define PF_FREEZER_SKIP 0x40000000U		// the freezer need not wait for it

// Personality bits.
#define ADDR_COMPAT_LAYOUT 0x0200000U		// the legacy mmap layout

// Resource limits.
#define RLIMIT_STACK 3
#define RLIM_INFINITY (~0UL)
__BEGIN_C
// A task's current (soft) limit of a resource.
unsigned long task_rlimit(const struct task_struct *task, unsigned int resource);
__END_C

__BEGIN_C
extern struct task_struct init_task;
extern char init_stack[];
extern char init_stack_top[];
// Gives up the CPU until the current task is woken (its state was set to a
// sleeping state before the call).
void schedule(void);
// Makes a sleeping task runnable; whether it was woken.
int wake_up_process(struct task_struct *task);
// Ends the current task with `code`.
void do_exit(long code);
struct pid;
int kill_pid(struct pid *pid, int sig, int priv);
// Offers the CPU to other runnable tasks when a reschedule is due; whether
// it did.
int _cond_resched(void);
__END_C

#define cond_resched() _cond_resched()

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

// Layout of the preemption count: bits 0-7 preemption-disable depth, 8-15
// soft interrupts (serving one adds 0x100, each bottom-half disable 0x200),
// 16-19 hard interrupts, bit 20 NMI.
#define PREEMPT_OFFSET 0x1
#define SOFTIRQ_OFFSET 0x100
#define SOFTIRQ_DISABLE_OFFSET 0x200
#define SOFTIRQ_LOCK_OFFSET (SOFTIRQ_DISABLE_OFFSET + PREEMPT_OFFSET)
#define HARDIRQ_OFFSET 0x10000
#define NMI_OFFSET 0x100000
#define SOFTIRQ_MASK 0xff00
#define HARDIRQ_MASK 0xf0000
#define NMI_MASK 0x100000
#define in_interrupt() (preempt_count() & (NMI_MASK | HARDIRQ_MASK | SOFTIRQ_MASK))
#define in_irq() (preempt_count() & HARDIRQ_MASK)
#define softirq_count() (preempt_count() & SOFTIRQ_MASK)
#define in_serving_softirq() (softirq_count() & SOFTIRQ_OFFSET)
static inline bool is_idle_task(const struct task_struct *task) { return task->flags & TF_IDLE; }
// Whether the current task is asked to give up the CPU.
static inline bool need_resched(void) { return READ_ONCE(current->thread_flags) & (1UL << TIF_NEED_RESCHED); }

// Task states of a sleeper.
#define TASK_RUNNING 0x0
#define TASK_INTERRUPTIBLE 0x1
#define TASK_UNINTERRUPTIBLE 0x2
#define TASK_WAKEKILL 0x100
#define TASK_KILLABLE (TASK_WAKEKILL | TASK_UNINTERRUPTIBLE)
#define TASK_NOLOAD 0x400
#define TASK_IDLE (TASK_UNINTERRUPTIBLE | TASK_NOLOAD)
// Priorities below this are real-time or deadline ones.
#define MAX_RT_PRIO 100
#define MAX_SCHEDULE_TIMEOUT LONG_MAX

// Scheduling policies and the parameter of the fixed-priority ones.
#define SCHED_NORMAL 0
#define SCHED_FIFO 1
#define SCHED_RR 2
#ifndef TALVEK_HOST
// (Host unit tests take the C library's record of the same layout.)
struct sched_param {
	int sched_priority;
};
#endif

__BEGIN_C
// Sets a task's policy and priority without the permission checks.
int sched_setscheduler_nocheck(struct task_struct *task, int policy, const struct sched_param *param);
// The receiving side of a reschedule request from another CPU.
void scheduler_ipi(void);
__END_C

__BEGIN_C
long schedule_timeout(long timeout);
long schedule_timeout_interruptible(long timeout);
long schedule_timeout_killable(long timeout);
long schedule_timeout_uninterruptible(long timeout);
long schedule_timeout_idle(long timeout);
// schedule_timeout counted as waiting for I/O: the remaining jiffies.
long io_schedule_timeout(long timeout);
// Sets a task's nice value (-20 .. 19).
void set_user_nice(struct task_struct *task, long nice);
int signal_pending(struct task_struct *task);
int fatal_signal_pending(struct task_struct *task);
__END_C

__BEGIN_C
void sched_tail_after_fork(struct task_struct *prev);
// Whether the address lies in the scheduler's own functions (traces of
// sleeping tasks skip them).
bool addr_in_sched_text(unsigned long addr);
// Reports a call that may sleep made where sleeping is not allowed (atomic
// context, interrupts off), at file:line.
void ___might_sleep(const char *file, int line, int preempt_offset);
// Pins and releases a task's kernel stack; the get returns null when the
// stack is already gone.
void *task_stack_get_ref(struct task_struct *task);
void task_stack_release_ref(struct task_struct *task);
__END_C

__BEGIN_C
// What the tick asks of the scheduler.
void sched_tick(void);
// The CPU a timer that is not pinned should be queued on.
int sched_nohz_timer_target(void);
// A timer was queued on an idle or tickless CPU: make it look again.
void sched_wake_nohz_cpu(int cpu);
// Charges one tick of the interrupted task as user or system time.
void cputime_tick_sample(struct task_struct *p, int user_tick);
// Charges ticks spent idle with the tick stopped.
void cputime_charge_idle_ticks(unsigned long ticks);
// The global load average's fold, called with each jiffies advance.
void sched_loadavg_update(unsigned long ticks);
// Tickless idle entry and exit of this CPU (load average, CPU load, idle
// balancing).
void sched_loadavg_nohz_enter(void);
void sched_loadavg_nohz_exit(void);
void cfs_cpu_load_nohz_start(void);
void cfs_cpu_load_nohz_stop(void);
void cfs_nohz_enter_idle(int cpu);
// How long a full-dynticks CPU's tick may stay off while it runs a task.
u64 sched_tick_max_deferment(void);
// Tasks of this CPU sleeping on I/O.
int sched_cpu_iowait_count(int cpu);
__END_C

struct cpumask;
struct task_struct;
__BEGIN_C
void sched_boot_setup(void);
int set_cpus_allowed_ptr(struct task_struct *task, const struct cpumask *mask);
void schedule_preempt_off(void);
__noreturn void idle_loop_enter(int state);
__END_C
