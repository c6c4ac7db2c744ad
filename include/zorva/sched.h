// The task record. Only the fields the code built so far uses are here; the
// task core extends it.
#pragma once

#include <zorva/types.h>
#include <zorva/compiler.h>
#include <zorva/cpumask.h>
#include <zorva/llist.h>
#include <zorva/plist.h>
#include <zorva/sched_entity.h>
#include <zorva/atomic.h>
#include <zorva/list.h>
#include <zorva/nodemask.h>
#include <zorva/seqlock.h>
#include <zorva/spinlock_types.h>
#include <zorva/rcupdate.h>
#include <zorva/pid.h>
#include <zorva/signal_types.h>
#include <zorva/resource.h>
#include <zorva/lockdep.h>
#include <asm/processor.h>
#include <zorva/restart_block.h>
#include <asm/frame.h>

#define TASK_COMM_LEN 16

struct mm_struct;
struct sched_class_ops;
struct task_group;
struct rt_mutex_waiter;
struct mutex_waiter;
struct cred;
struct nsproxy;
struct signal_group;
struct sighand_table;
struct fs_struct;
struct files_struct;
struct completion;
struct task_work_item;
struct audit_context;
struct mempolicy;
struct io_context;
struct blk_plug;
struct vm_kernel_area;
struct delay_record;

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
	// The address space whose tables are loaded: the task's own, or the one
	// a kernel thread borrows from the task that ran before it.
	struct mm_struct *active_mm;

	// ---- Scheduling state ----
	// 1 from being chosen to run until the switch away from it completed.
	int on_cpu;
	// The CPU whose run queue the task belongs to; the CPU preferred for
	// its next wake-up.
	unsigned int cpu;
	int wake_cpu;
	// TASK_ON_RQ_*: not queued, queued, or moving between run queues.
	int on_rq;
	int prio;
	int static_prio;
	int normal_prio;
	unsigned int rt_priority;
	int policy;
	const struct sched_class_ops *sched_class;
	struct sched_fair_entity se;
	struct rt_entity rt;
	struct dl_entity dl;
	// Links on the CPU's lists of tasks that may be pushed elsewhere: the
	// real-time list ordered by priority, the deadline tree by deadline.
	struct plist_node pushable_tasks;
	struct rb_tree_node pushable_dl_tasks;
	// Wake-up placement: how often the task switched between wakees (halved
	// once a second), when it was last halved, and the last task it woke.
	unsigned int wakee_switches;
	unsigned long wakee_switch_stamp;
	struct task_struct *recent_wakee;
	struct task_group *sched_task_group;
	int nr_cpus_allowed;
	struct cpumask cpus_allowed;
	struct sched_info sched_info;
	unsigned sched_reset_on_fork : 1;
	unsigned sched_contributes_to_load : 1;
	unsigned sched_migrated : 1;
	unsigned sched_remote_wakeup : 1;
	unsigned in_iowait : 1;
	unsigned long nr_voluntary_switches;
	unsigned long nr_involuntary_switches;
	// Serialises wake-ups and changes of CPU mask and policy; taken before
	// the run-queue lock.
	raw_spinlock_t pi_lock;
	struct task_struct *pi_top_task;
	// Priority inheritance: the top waiter of each RT mutex the task holds
	// (leftmost: the highest priority), and the waiter it sleeps on.
	struct rb_tree_root_cached pi_waiters;
	struct rt_mutex_waiter *pi_blocked_on;
	// The mutex waiter the task sleeps on (lock debugging).
	struct mutex_waiter *blocked_on;
	struct llist_node wake_entry;
	struct wake_q_node wake_q;
	struct hash_chain_head preempt_notifiers;
	int numa_preferred_nid;

	// ---- Lock validator ----
	// Hash of the classes held (the chain key), the stack depth, and the
	// nesting of the validator itself (or of lockdep_off).
	u64 curr_chain_key;
	int lockdep_depth;
	int lockdep_recursion;
	struct lockdep_held_lock held_locks[MAX_LOCK_DEPTH];
	// Interrupt state as the validator follows it: enabled flags, the
	// interrupt and softirq context nesting, and for each transition where
	// and at which event it last happened.
	int hardirqs_enabled;
	int softirqs_enabled;
	int hardirq_context;
	int softirq_context;
	unsigned int irq_events;
	unsigned int hardirq_enable_event;
	unsigned int hardirq_disable_event;
	unsigned int softirq_enable_event;
	unsigned int softirq_disable_event;
	unsigned long hardirq_enable_ip;
	unsigned long hardirq_disable_ip;
	unsigned long softirq_enable_ip;
	unsigned long softirq_disable_ip;
	// Code address of the last store of a sleeping state (debugging aid).
	unsigned long task_state_change;
	// CPU time charged to the task, the last split reported, and the
	// virtual-time record of tickless CPUs.
	u64 user_time_ns;
	u64 system_time_ns;
	u64 guest_time_ns;
	struct prev_cputime prev_cputime;
	struct vtime vtime;

	// ---- Task core: references, the process tree, identity, resources ----
	// References on the record (2 at creation) and on its kernel stack.
	atomic_t usage;
	atomic_t stack_refcount;
	struct vm_kernel_area *stack_vm_area;
	// Tracing word (0: not traced).
	unsigned int ptrace;
	// Position in the list of thread-group leaders headed by init_task.
	struct list_head tasks;
	// 0 alive, EXIT_DEAD, EXIT_ZOMBIE or EXIT_TRACE.
	int exit_state;
	// The wait status word set at exit.
	int exit_code;
	// Sent to the parent at exit; -1 for a non-leader thread.
	int exit_signal;
	// Sent to this task when its parent dies.
	int death_signal;
	unsigned long jobctl;
	// Bit 0: no new privileges.
	unsigned long atomic_flags;
	// The address space was user-dumpable when the task left it.
	unsigned int mm_was_dumpable : 1;
	int tgid;
	// The real parent (gets the exit signal) and the current parent (the
	// tracer while traced).
	struct task_struct *parent_process;
	struct task_struct *trace_parent;
	struct list_head children;
	struct list_head sibling;
	struct task_struct *group_leader;
	struct list_head ptraced;
	struct list_head ptrace_entry;
	struct pid_link pid_links[PIDTYPE_MAX];
	// The ring of the group's threads, and the link in the group's list.
	struct list_head thread_group;
	struct list_head thread_node;
	// Completed when a vfork child releases its address space (and when a
	// kernel thread exits).
	struct completion *vfork_done;
	int __user *set_child_tid;
	int __user *clear_child_tid;
	// Creation times: monotonic and boot-based, in ns.
	u64 start_time;
	u64 boot_start_time;
	unsigned long min_flt;
	unsigned long maj_flt;
	const struct cred *ptracer_cred;
	// Objective and subjective credentials.
	const struct cred *real_cred;
	const struct cred *cred;
	struct fs_struct *fs;
	struct files_struct *files;
	struct nsproxy *nsproxy;
	struct signal_group *signal;
	struct sighand_table *sighand;
	struct kernel_sigset blocked;
	struct pending_set pending;
	unsigned long altstack_sp;
	unsigned long altstack_size;
	unsigned int altstack_flags;
	struct task_work_item *task_works;
	// System V shared-memory segments the task created.
	struct list_head sysv_shm_list;
	struct audit_context *audit_context;
	int seccomp_mode;
	void *seccomp_filter;
	u32 parent_exec_id;
	u32 self_exec_id;
	// The task lock: guards mm, files, fs, comm, vfork_done, nsproxy.
	spinlock_t alloc_lock;
	unsigned long ptrace_message;
	struct task_io_accounting ioac;
	nodemask_t mems_allowed;
	seqcount_t mems_allowed_seq;
	int cpuset_mem_spread_rotor;
	int cpuset_slab_spread_rotor;
	void __user *robust_list;
	struct list_head pi_state_list;
	void *pi_state_cache;
	struct mempolicy *mempolicy;
	// The last node an interleave policy of the task allocated on.
	short il_prev;
	struct io_context *io_context;
	struct blk_plug *plug;
	struct delay_record *delays;
	struct rcu_head rcu;
	int nr_dirtied;
	int nr_dirtied_pause;
	unsigned long dirty_paused_when;
	u64 default_timer_slack_ns;
	// How late a sleep's timer may fire, to batch wake-ups (ns).
	u64 timer_slack_ns;
	// What the restart system call resumes after an interruption.
	struct restart_block restart_block;
	// Fault injection: whether the task may be failed on purpose, and its
	// countdown to a forced failure (0: none).
	unsigned make_it_fail : 1;
	unsigned int fail_nth;
};

static_assert(__builtin_offsetof(struct task_struct, thread_flags) == TSK_TI_FLAGS);
static_assert(__builtin_offsetof(struct task_struct, addr_limit) == TSK_ADDR_LIMIT);
static_assert(__builtin_offsetof(struct task_struct, stack) == TSK_STACK);
static_assert(__builtin_offsetof(struct task_struct, thread.saved_context) == TSK_CPU_CONTEXT);
// Task flags (`flags`).
#define TF_IDLE 0x00000002U			// a CPU's idle task
#define TF_EXITING 0x00000004U			// on its way out
#define TF_EXIT_DONE 0x00000008U		// exit has run to its end
#define TF_VCPU 0x00000010U			// runs a virtual CPU (guest time)
#define TF_WQ_WORKER 0x00000020U		// a workqueue worker
#define TF_FORK_NO_EXEC 0x00000040U		// forked and has not executed
#define TF_MCE_PROCESS 0x00000080U		// machine-check policy of its own
#define TF_USED_SUPERUSER 0x00000100U	// used a capability
#define TF_SIGNALED 0x00000400U		// killed by a signal
#define TF_NPROC_EXCEEDED 0x00001000U	// over its user's process limit
#define TF_USED_ASYNC 0x00004000U		// queued asynchronous calls
#define TF_NOFREEZE 0x00008000U		// never frozen
#define TF_FROZEN 0x00010000U			// frozen
#define TF_KTHREAD 0x00200000U			// a kernel thread
#define TF_MCE_EARLY 0x08000000U		// early machine-check kill
#define TF_FREEZER_SKIP 0x40000000U	// the freezer need not wait for it
#define TF_SUSPEND_TASK 0x80000000U	// the task that suspends the system
#define TF_NO_SETAFFINITY 0x04000000U	// user space may not change its CPUs
#define PF_MEMALLOC 0x00000800U			// allocating on behalf of reclaim
#define PF_MEMALLOC_NOFS 0x00040000U		// no file-system calls from reclaim
#define PF_MEMALLOC_NOIO 0x00080000U		// no I/O from reclaim
#define PF_RANDOMIZE 0x00400000U		// address-space randomisation
#define PF_NOFREEZE 0x00008000U			// never frozen
#define PF_FREEZER_SKIP 0x40000000U		// the freezer need not wait for it

// Exit states (`exit_state`).
#define EXIT_TRACE (EXIT_ZOMBIE | EXIT_DEAD)

// Atomic flags (`atomic_flags`).
#define TFA_NO_NEW_PRIVS 0

// Personality bits.
#define UNAME26 0x0020000U			// report a 2.6-style release
#define ADDR_NO_RANDOMIZE 0x0040000U		// no address-space randomisation
#define ADDR_COMPAT_LAYOUT 0x0200000U		// the legacy mmap layout


__BEGIN_C
extern struct task_struct init_task;
extern char init_stack[];
extern char init_stack_top[];
// Ends the current task with `code` (a wait status word).
__noreturn void do_exit(long code);
struct pid;
int kill_pid(struct pid *pid, int sig, int priv);
// Task references: the record is freed with the last one.
void __put_task_struct(struct task_struct *task);
// A new idle task for a CPU (its bring-up), or an error pointer.
struct task_struct *idle_task_fork(int cpu);
__END_C

static inline void task_struct_get(struct task_struct *task) { atomic_inc(&task->usage); }
static inline void task_struct_put(struct task_struct *task)
{
	if (atomic_dec_and_test(&task->usage))
		__put_task_struct(task);
}
#define get_task_struct(t) task_struct_get(t)
#define put_task_struct(t) task_struct_put(t)

// The task lock.
#define task_lock(p) spin_lock(&(p)->alloc_lock)
#define task_unlock(p) spin_unlock(&(p)->alloc_lock)

static inline bool thread_group_leader(const struct task_struct *p) { return p->exit_signal >= 0; }
static inline struct pid *task_pid(struct task_struct *task) { return task->pid_links[PIDTYPE_PID].pid; }

// The threads of a task's group.
#define for_each_thread(p, t) list_for_each_entry_rcu(t, &(p)->signal->thread_head, thread_node)
static inline struct task_struct *next_thread(const struct task_struct *p)
{
	return list_entry(p->thread_group.next, struct task_struct, thread_group);
}
static inline bool thread_group_empty(const struct task_struct *p) { return list_empty(&p->thread_group); }

// The task whose identifier link of `type` is `node`.
static inline struct task_struct *pid_link_owner(struct hash_chain_node *node, enum pid_type type)
{
	return (struct task_struct *)((char *)node - __builtin_offsetof(struct task_struct, pid_links) -
	                              type * sizeof(struct pid_link) - __builtin_offsetof(struct pid_link, node));
}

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
// Each store also records where it was made (task_state_change), which the
// might-sleep check reports when a task blocks in a sleeping state.
#define __state_change_ip() ({ __label__ __here; __here: (unsigned long)&&__here; })
#define set_current_state(s)                                \
	do {                                                    \
		current->task_state_change = __state_change_ip();   \
		WRITE_ONCE(current->state, (long)(s));              \
		__atomic_thread_fence(__ATOMIC_SEQ_CST);            \
	} while (0)
#define __set_current_state(s)                              \
	do {                                                    \
		current->task_state_change = __state_change_ip();   \
		WRITE_ONCE(current->state, (long)(s));              \
	} while (0)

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

// Task states (combinable bits of `state`).
#define TASK_RUNNING 0x0
#define TASK_INTERRUPTIBLE 0x1
#define TASK_UNINTERRUPTIBLE 0x2
#define TASK_STOPPED 0x4
#define TASK_TRACED 0x8
#define EXIT_DEAD 0x10
#define EXIT_ZOMBIE 0x20
#define TASK_PARKED 0x40
#define TASK_DEAD 0x80
#define TASK_WAKEKILL 0x100
#define TASK_WAKING 0x200
#define TASK_NOLOAD 0x400
#define TASK_NEW 0x800
#define TASK_KILLABLE (TASK_WAKEKILL | TASK_UNINTERRUPTIBLE)
#define TASK_IDLE (TASK_UNINTERRUPTIBLE | TASK_NOLOAD)
#define TASK_NORMAL (TASK_INTERRUPTIBLE | TASK_UNINTERRUPTIBLE)
#define MAX_SCHEDULE_TIMEOUT LONG_MAX

// A task's run-queue state (`on_rq`).
#define TASK_ON_RQ_QUEUED 1
#define TASK_ON_RQ_MIGRATING 2

// Scheduling policies, and the flag a policy may carry that resets it in
// forked children.
#define SCHED_NORMAL 0
#define SCHED_FIFO 1
#define SCHED_RR 2
#define SCHED_BATCH 3
#define SCHED_IDLE 5
#define SCHED_DEADLINE 6
#define SCHED_RESET_ON_FORK 0x40000000

// Priorities: deadline -1, real-time 0-99, fair 100-139 (nice -20..19).
#define MAX_RT_PRIO 100
#define MAX_PRIO 140
#define DEFAULT_PRIO 120
#define NICE_TO_PRIO(nice) ((nice) + DEFAULT_PRIO)
#define PRIO_TO_NICE(prio) ((prio) - DEFAULT_PRIO)
#define task_nice(p) PRIO_TO_NICE((p)->static_prio)

// The parameter of the fixed-priority policies.
#ifndef TALVEK_HOST
// (Host unit tests take the C library's record of the same layout.)
struct sched_param {
	int sched_priority;
};
#endif

// The attribute record of the versioned policy calls; version 0 is these
// 48 bytes, a caller's larger record must be zero beyond them.
struct sched_attr {
	u32 size;
	u32 sched_policy;
	u64 sched_flags;
	s32 sched_nice;
	u32 sched_priority;
	u64 sched_runtime;
	u64 sched_deadline;
	u64 sched_period;
};
static_assert(sizeof(struct sched_attr) == 48);
#define SCHED_ATTR_SIZE_VER0 48
#define SCHED_FLAG_RESET_ON_FORK 0x1
#define SCHED_FLAG_RECLAIM 0x2

__BEGIN_C
// Sets a task's policy and priority without the permission checks.
int sched_setscheduler_nocheck(struct task_struct *task, int policy, const struct sched_param *param);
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

// A signal ends a sleep in `state`: it is interruptible or killable, a signal
// is pending, and for a killable sleep that signal is the kill signal.
static inline bool signal_pending_state(long state, struct task_struct *p)
{
	if (!(state & (TASK_INTERRUPTIBLE | TASK_WAKEKILL)))
		return false;
	if (!(READ_ONCE(p->thread_flags) & (1UL << TIF_SIGPENDING)))
		return false;
	return (state & TASK_INTERRUPTIBLE) || fatal_signal_pending(p);
}

// Code that may sleep: reports when it is reached in atomic context.
#define might_sleep() __might_sleep(__FILE__, __LINE__, 0)

__BEGIN_C
// ---- Switching ----
// Gives up the CPU until the current task is woken (its state was set to a
// sleeping state before the call), or until it is picked again.
void schedule(void);
// Offers the CPU to other runnable tasks when a reschedule is due; whether
// it did. The lock form drops the lock around the switch (only when it is
// the one level held); the softirq form is for bottom-half-disabled code.
int _cond_resched(void);
int __cond_resched_lock(spinlock_t *lock);
int __cond_resched_softirq(void);
void ___might_sleep(const char *file, int line, int preempt_offset);
void __might_sleep(const char *file, int line, int preempt_offset);
void yield(void);
// 1 when `task` runs next, 0 when its class does not allow it, -ESRCH when
// neither CPU has anything else to run.
int yield_to(struct task_struct *task, bool preempt);
long sys_sched_yield(void);
// Sleeps counted as waiting for I/O.
void io_schedule(void);
int io_wait_begin(void);
void io_wait_end(int old);
// The exiting task's last switch.
__noreturn void sched_task_dead(void);
// Whether the address lies in the scheduler's own functions (traces of
// sleeping tasks skip them).
bool addr_in_sched_text(unsigned long addr);
// Hooks on the current task's switches out and in.
void preempt_notifier_inc(void);
void preempt_notifier_dec(void);
void preempt_notifier_init(struct preempt_notifier *notifier, struct preempt_ops *ops);
void preempt_notifier_register(struct preempt_notifier *notifier);
void preempt_notifier_unregister(struct preempt_notifier *notifier);

// ---- Wake-up ----
// 1 when the task slept in a state of `state` (it is woken, or already
// running again), 0 otherwise.
int sched_try_wake_task(struct task_struct *task, unsigned int state, int wake_flags);
// Wakes an interruptible or uninterruptible sleeper; whether it was one.
int wake_up_process(struct task_struct *task);
int wake_up_task_state(struct task_struct *task, unsigned int state);
// Deferred wake-ups: collected under a lock, woken after it.
void wake_q_append(struct wake_q_head *head, struct task_struct *task);
void wake_q_wake_all(struct wake_q_head *head);
// The reschedule interrupt's work: tasks other CPUs handed over.
void sched_resched_ipi(void);
// Makes a task running on another CPU pass through its kernel exit.
void kick_process(struct task_struct *task);
void sched_wake_if_idle(int cpu);
// A timer was queued on `cpu`: make it look at its next event.
void sched_wake_nohz_cpu(int cpu);

// ---- New tasks, exec and exit ----
void sched_reset_task_state(unsigned long clone_flags, struct task_struct *task);
// 0, or -EAGAIN for a deadline task forking without reset-on-fork.
int sched_fork_task(unsigned long clone_flags, struct task_struct *task);
void sched_wake_new_task(struct task_struct *task);
void sched_tail_after_fork(struct task_struct *prev);
void sched_exec_balance(void);

// ---- The tick ----
void sched_tick(void);
u64 sched_tick_max_deferment(void);
int sched_nohz_timer_target(void);
// The CPU load history across tickless idle, and the tickless balancer's
// list of idle CPUs (this CPU's tick stopping).
void cfs_cpu_load_nohz_start(void);
void cfs_cpu_load_nohz_stop(void);
void cfs_nohz_enter_idle(int cpu);
// Total run time, including the slice running now.
u64 task_runtime_now(struct task_struct *task);

// ---- Queries (no lock; the values may be stale) ----
bool task_curr_on_cpu(const struct task_struct *task);
bool sched_cpu_is_idle(int cpu);
// Asks the CPU to reschedule (its flag set and an interrupt sent) when its
// run-queue lock is free; nothing otherwise.
void sched_kick_cpu(int cpu);
// Makes `stop` the CPU's stop task, run before every other class (the
// CPU's stopper thread).
void sched_install_stop_task(int cpu, struct task_struct *stop);
// Hooks of the CPU hot-plug states "sched:starting" and "sched:active".
int sched_cpu_starting_step(unsigned int cpu);
int sched_cpu_dying_step(unsigned int cpu);
int sched_cpu_activate_step(unsigned int cpu);
int sched_cpu_deactivate_step(unsigned int cpu);
// The idle task of a CPU going away drops its borrowed address space.
void sched_idle_task_exit(void);
bool sched_cpus_share_cache(int cpu_a, int cpu_b);
struct task_struct *sched_cpu_idle_task(int cpu);
struct task_struct *sched_cpu_curr_task(int cpu);
bool single_task_running(void);
unsigned long sched_count_running(void);
u64 sched_count_context_switches(void);
unsigned long sched_count_iowait(void);
int sched_cpu_iowait_count(int cpu);
void sched_iowait_load(unsigned long *nr_waiters, unsigned long *load);

// ---- Start-up and idle ----
// Each CPU's idle task, for the CPU bring-up code.
DECLARE_PER_CPU(struct task_struct *, idle_threads);
void sched_init_idle_task(struct task_struct *idle, int cpu);
void idle_threads_fork(void);
void sched_smp_start(void);
void idle_poll_force_set(bool enable);
// Idle injection: the calling real-time kernel thread, bound to its CPU,
// keeps the CPU idle for duration_ms.
void play_idle(unsigned long duration_ms);
void idle_rq_note_cpuidle_state(void *idle_state);
bool idle_text_contains(unsigned long pc);
void sched_clock_start(void);
u64 sched_clock_of_cpu(int cpu);
u64 sched_running_clock(void);
// Pins and releases a task's kernel stack; the get returns null when the
// stack is already gone.
void *task_stack_get_ref(struct task_struct *task);
void task_stack_release_ref(struct task_struct *task);
__END_C

struct signal_group;
__BEGIN_C
// Whether `nice` is within the task's RLIMIT_NICE, or the caller may raise
// priorities anyway.
bool sched_can_nice(struct task_struct *task, int nice);
// Waits until the task is off its CPU in `state` (any state when 0): a
// non-zero switch count, or 0 when its state changed meanwhile.
unsigned long sched_wait_task_inactive(struct task_struct *task, long state);
// Sets the allowed CPUs of a task that is not running (pi_lock held).
void sched_cpus_allowed_set(struct task_struct *task, const struct cpumask *mask);
// Autogroups of new signal groups and new sessions.
void autogroup_task_fork(struct signal_group *sig);
void autogroup_put_for_signal(struct signal_group *sig);
void sched_autogroup_create_attach(struct task_struct *task);
__END_C

__BEGIN_C
// Start-up: the run queues and the boot task as CPU 0's idle task.
void sched_boot_setup(void);
int set_cpus_allowed_ptr(struct task_struct *task, const struct cpumask *mask);
// For a caller holding exactly one level of preemption disable.
void schedule_preempt_off(void);
// A CPU's first thread becomes its idle loop (state: the CPU-hotplug state
// to report, CPUHP_ONLINE).
__noreturn void idle_thread_loop(int state);
__END_C

struct sched_domain_attr;

__BEGIN_C
// ---- Policies, priorities and affinity ----
// The task with the id in the caller's namespace (0: the caller), under
// RCU; the caller's effective user is p's effective or real user.
struct task_struct *sched_find_task_by_pid(int pid);
bool sched_same_owner(struct task_struct *task);
// Reads a versioned attribute record from user space: 0, -EFAULT, or
// -E2BIG (48 written back into its size field) for a refused size.
int sched_attr_copy_in(struct sched_attr __user *uattr, struct sched_attr *attr);
// Every policy change: validated, permission-checked when `user`, admitted
// and applied in place; `pi` keeps a priority-inheritance boost.
int sched_apply_attr(struct task_struct *task, const struct sched_attr *attr, bool user, bool pi);
int sched_set_policy_param(struct task_struct *task, int policy, const struct sched_param *param, bool check);
#ifndef TALVEK_HOST
// (Host unit tests see the C library's function of this name.)
int sched_setscheduler(struct task_struct *task, int policy, const struct sched_param *param);
#endif
int sched_setattr(struct task_struct *task, const struct sched_attr *attr);
// Whether the caller may give the task this nice value.
bool sched_may_nice(const struct task_struct *task, long nice);
// The priority the process-information files report (prio - 100).
int task_prio_user(const struct task_struct *task);
// Priority inheritance: the task runs at least at its top waiter's
// priority (the caller holds the task's pi_lock).
void sched_set_pi_prio(struct task_struct *task, struct task_struct *pi_task);
// Every user real-time and deadline task back to normal (system request).
void sched_normalize_rt_tasks(void);
int sched_set_task_affinity(int pid, const struct cpumask *mask);
int sched_get_task_affinity(int pid, struct cpumask *mask);
// Changes the allowed CPUs, moving the task when its CPU is no longer one
// of them; `check` refuses tasks that forbid it.
int sched_change_allowed_cpus(struct task_struct *task, const struct cpumask *mask, bool check);
// Sets the allowed CPUs without moving the task (its pi_lock held, and its
// run-queue lock when it is queued).
void sched_set_cpus_allowed_locked(struct task_struct *task, const struct cpumask *mask);
// NUMA balancing's moves.
int sched_swap_tasks(struct task_struct *cur, struct task_struct *task);
int sched_move_task_to_cpu(struct task_struct *task, int cpu);
void sched_set_preferred_node(struct task_struct *task, int node);
// The cpuset code's checks: whether the CPU set may shrink to `trial`, and
// whether the task may move to `mask` (0 or an error).
int sched_cpuset_can_shrink(const struct cpumask *cur, const struct cpumask *trial);
int sched_task_can_attach(struct task_struct *task, const struct cpumask *mask);
// The cpuset code's partitions of the active CPUs into balancing sets
// (none: one set of the active non-isolated CPUs), and their mask arrays.
void sched_domains_repartition(int count, cpumask_var_t *masks, struct sched_domain_attr *attrs);
cpumask_var_t *sched_domains_alloc(unsigned int count);
void sched_domains_free(cpumask_var_t *masks, unsigned int count);
// The tick stops on an idle CPU: its cache domain counts one busy CPU less.
void cfs_sd_state_idle(void);

// The policy system calls.
long sys_sched_setparam(int pid, struct sched_param __user *param);
long sys_sched_setscheduler(int pid, int policy, struct sched_param __user *param);
long sys_sched_getscheduler(int pid);
long sys_sched_getparam(int pid, struct sched_param __user *param);
long sys_sched_setaffinity(int pid, unsigned int len, unsigned long __user *user_mask);
long sys_sched_getaffinity(int pid, unsigned int len, unsigned long __user *user_mask);
long sys_sched_get_priority_max(int policy);
long sys_sched_get_priority_min(int policy);
long sys_sched_rr_get_interval(int pid, void __user *interval);
long sys_sched_setattr(int pid, struct sched_attr __user *uattr, unsigned int flags);
long sys_sched_getattr(int pid, struct sched_attr __user *uattr, unsigned int size, unsigned int flags);
long sys_membarrier(int cmd, int flags);
__END_C
