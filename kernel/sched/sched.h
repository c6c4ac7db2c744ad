// The scheduler's private vocabulary: the run queue of each CPU with its
// class sub-queues, the table of operations every scheduling class fills,
// the queueing, wake and balance flags passed between core and classes, the
// run-queue lock protocol with its clock-update flags, and the functions the
// scheduler's files call in each other. Nothing here is used outside
// kernel/sched; the services other subsystems call are in <zorva/sched.h>.
#pragma once

#include <zorva/types.h>
#include <zorva/compiler.h>
#include <zorva/kernel.h>
#include <zorva/sched.h>
#include <zorva/jiffies.h>
#include <zorva/spinlock.h>
#include <zorva/atomic.h>
#include <zorva/llist.h>
#include <zorva/list.h>
#include <zorva/rbtree.h>
#include <zorva/cpumask.h>
#include <zorva/percpu.h>
#include <zorva/lockdep.h>
#include <zorva/bug.h>
#include <zorva/debug_locks.h>
#include <zorva/errno.h>
#include <zorva/start.h>
#include <zorva/cpuhotplug.h>
#include <zorva/rcupdate.h>
#include <zorva/sched_clock.h>
#include <zorva/workqueue.h>
#include <zorva/stop_machine.h>
#include <zorva/mutex.h>
#include <zorva/cputime.h>
#include <zorva/sched_cpufreq.h>
#include <zorva/hrtimer.h>
#include <zorva/smp.h>
#include <zorva/irq_work.h>
#include <zorva/plist.h>
#include "cpupri.h"
#include "deadline_math.h"
#include "sched_topology.h"
#include <asm/thread_info.h>
#include <asm/memory.h>

// ---- Feature word (the debug file edits it) ---------------------------------

enum sched_feature : unsigned {
	SF_GENTLE_FAIR_SLEEPERS = 0,
	SF_START_DEBIT = 1,
	SF_NEXT_BUDDY = 2,
	SF_LAST_BUDDY = 3,
	SF_CACHE_HOT_BUDDY = 4,
	SF_WAKEUP_PREEMPTION = 5,
	SF_HRTICK = 6,
	SF_DOUBLE_TICK = 7,
	SF_LB_BIAS = 8,
	SF_NONTASK_CAPACITY = 9,
	SF_TTWU_QUEUE = 10,
	SF_SIS_AVG_CPU = 11,
	SF_SIS_PROP = 12,
	SF_WARN_DOUBLE_CLOCK = 13,
	SF_RT_PUSH_IPI = 14,
	SF_RT_RUNTIME_SHARE = 15,
	SF_LB_MIN = 16,
	SF_ATTACH_AGE_LOAD = 17,
	SF_WA_IDLE = 18,
	SF_WA_WEIGHT = 19,
	SF_WA_BIAS = 20,
	SF_COUNT = 21,
};

#define SCHED_FEATURES_DEFAULT 0x1ed73bU

__BEGIN_C
extern u32 sysctl_sched_features;
// Scheduler statistics switch ("schedstats=", kernel.sched_schedstats).
extern bool sched_schedstats;
// The scheduler has started (end of sched_boot_setup), and its SMP set-up
// has finished (end of sched_smp_start).
extern bool sched_running;
extern bool sched_smp_initialised;
__END_C

static inline bool sched_feat(enum sched_feature f) { return READ_ONCE(sysctl_sched_features) & (1U << f); }

// ---- Flags passed to class operations ---------------------------------------

#define ENQUEUE_WAKEUP 0x01
#define ENQUEUE_RESTORE 0x02
#define ENQUEUE_MOVE 0x04
#define ENQUEUE_NOCLOCK 0x08
#define ENQUEUE_HEAD 0x10
#define ENQUEUE_REPLENISH 0x20
#define ENQUEUE_MIGRATED 0x40

#define DEQUEUE_SLEEP 0x01
#define DEQUEUE_SAVE 0x02
#define DEQUEUE_MOVE 0x04
#define DEQUEUE_NOCLOCK 0x08

#define WF_SYNC 0x01
#define WF_FORK 0x02
#define WF_MIGRATED 0x04

// Balance flags handed to the select-CPU operation (scheduling domains).
#define SD_EXEC_BALANCE 0x0004
#define SD_FORK_BALANCE 0x0008
#define SD_WAKE_BALANCE 0x0010

// Tickless flags of a run queue: a balance kick was sent to it.
#define NOHZ_BALANCE_KICK 0x2

// A pick-next operation returns this when a higher class gained a task while
// the lock was dropped: the caller restarts the class walk.
#define RETRY_TASK ((struct task_struct *)~0UL)

// Clock-update flags of a run queue.
#define RQCF_SKIP_REQ 0x01
#define RQCF_ACT_SKIP 0x02
#define RQCF_UPDATED 0x04

// Fair weights carry 10 extra bits of resolution.
#define SCHED_FIXEDPOINT_SHIFT 10
#define NICE_0_LOAD (1ULL << 20)
#define SCHED_CAPACITY_SCALE 1024
#define WEIGHT_IDLEPRIO 3
#define WMULT_IDLEPRIO 1431655765U


// ---- Records ---------------------------------------------------------------

struct rq;
struct sched_class_ops;
struct sched_domain;

// What a holder of a run-queue lock keeps.
struct rq_lock_cookie {
	unsigned long flags;
	struct pin_cookie cookie;
	unsigned int clock_update_flags;
};

// The fair queue of one CPU (the root) or of one task group on one CPU.
struct cfs_rq {
	struct load_weight load;
	unsigned int nr_running;
	unsigned int hier_nr_running;
	u64 exec_clock;
	u64 min_vruntime;
	struct rb_tree_root_cached timeline;
	struct sched_fair_entity *curr;
	struct sched_fair_entity *next_buddy;
	struct sched_fair_entity *last_buddy;
	struct sched_fair_entity *skip_buddy;
	unsigned int nr_spread_over;
	// Load tracking.
	struct load_track avg;
	u64 runnable_load_sum;
	u64 runnable_load_avg;
	u64 tg_load_avg_contrib;
	u64 propagate_pending;
	atomic_long_t removed_load_avg;
	atomic_long_t removed_util_avg;
	u64 hier_load;
	u64 hier_load_stamp;
	struct sched_fair_entity *hier_load_child;
	struct rq *rq;
	int on_leaf_list;
	struct list_head leaf_link;
	struct task_group *tg;
	// Bandwidth control (task groups).
	int bandwidth_enabled;
	s64 runtime_left;
	u64 throttled_at;
	u64 throttled_task_clock;
	u64 throttled_task_time;
	int throttled;
	int throttle_count;
	struct list_head throttled_link;
};

// The real-time queue of a CPU (the root queue, inside the run queue) or of
// a task group on one CPU: one list per priority with a bitmap of the
// non-empty ones (bit 100 always set, so that a search of the second word
// always stops), the counts, the pushable tasks of the root queue, the push
// chain's state and the bandwidth accounting.
#define RT_PRIO_LEVELS MAX_RT_PRIO

struct rt_prio_array {
	u64 bitmap[2];
	struct list_head queue[RT_PRIO_LEVELS];
};

struct rt_rq {
	struct rt_prio_array prio_array;
	unsigned int rt_nr_running;
	unsigned int rr_nr_queued;
	int top_prio;
	int top_pushable_prio;
	unsigned long rt_nr_migratory;
	unsigned long rt_nr_tasks;
	int overload_marked;
	struct plist_head pushable_list;
	// The push chain that pulls through the overloaded CPUs: its state
	// (executing 0x1, restart 0x2), the CPU it last reached, its work item.
	int ipi_push_state;
	int ipi_push_cpu;
	struct irq_work ipi_push_work;
	raw_spinlock_t push_lock;
	// The root queue's tasks are counted in the run queue's running count.
	int counted_in_rq;
	int rt_throttled;
	u64 rt_time;
	u64 rt_runtime;
	raw_spinlock_t rt_runtime_lock;
	unsigned long boosted_count;
	struct rq *rq;
	struct task_group *tg;
};

// The deadline queue of a CPU: the queued tasks by deadline, the pushable
// ones by deadline, the earliest of each (hints for pulls), and the
// utilisation bookkeeping of the bandwidth servers and reclaiming.
struct dl_rq {
	struct rb_tree_root_cached dl_tree;
	unsigned long dl_nr_running;
	u64 earliest_deadline;
	u64 earliest_pushable_deadline;
	unsigned long dl_nr_migratory;
	int overload_marked;
	struct rb_tree_root_cached pushable_tree;
	// Active utilisation (runnable or not yet past their 0-lag time), all
	// tasks assigned here, the utilisation no admitted task reserved, and
	// the inverse of the reclaimable fraction (8-bit fixed point).
	u64 running_bw;
	u64 this_bw;
	u64 spare_bw;
	u64 reclaim_ratio;
};

// The admitted deadline utilisation of a root domain and the limit per CPU
// (all ones: no admission control).
struct dl_bw {
	raw_spinlock_t lock;
	u64 bw;
	u64 total_bw;
};

// A root domain: the CPUs that balance with each other, with the indexes of
// the real-time and deadline balancers and the deadline admission record.
struct root_domain {
	atomic_t refs;
	atomic_t rto_count;
	struct rcu_head rcu;
	struct cpumask span;
	struct cpumask online;
	// Some CPU of the domain has more than one runnable task.
	u8 overload;
	struct cpumask dlo_mask;
	atomic_t dlo_count;
	struct dl_bw dl_bw;
	struct cpudeadline cpudl;
	struct cpumask rto_mask;
	struct cpupri cpupri;
	unsigned long max_cpu_capacity;
};

// The real-time bandwidth of a task group (and the global default): the
// allowance per period per CPU and the timer that hands out periods.
struct rt_budget {
	raw_spinlock_t rt_runtime_lock;
	s64 period_ns;
	u64 runtime_ns;
	struct hrtimer period_timer;
	u32 timer_active;
};

// The global deadline bandwidth (the real-time sysctls).
struct dl_budget {
	raw_spinlock_t dl_runtime_lock;
	u64 runtime_ns;
	u64 period_ns;
};

// A task group: per CPU its fair entity and queue, and its real-time entity
// and queue. Only the root group exists until control groups do.
struct task_group {
	struct sched_fair_entity **se;
	struct cfs_rq **cfs_rq;
	struct rt_entity **rt_se;
	struct rt_rq **rt_rq;
	struct rt_budget rt_budget;
	u64 shares;
	atomic_long_t load_avg;
	struct task_group *parent;
	struct list_head list;
	struct list_head siblings;
	struct list_head children;
};

// Run after the run-queue lock is dropped (balancing pushes and pulls).
struct sched_balance_cb {
	struct sched_balance_cb *next;
	void (*func)(struct rq *rq);
};

// One CPU's run queue.
struct rq {
	raw_spinlock_t lock;
	unsigned int nr_running;
	u64 nr_switches;
	unsigned long nr_uninterruptible;
	atomic_t nr_iowait;
	struct load_weight load;
	struct task_struct *curr;
	struct task_struct *idle;
	struct task_struct *stop;
	struct mm_struct *prev_mm;
	u64 clock;
	u64 clock_task;
	u32 clock_update_flags;
	struct cfs_rq cfs;
	struct rt_rq rt;
	struct dl_rq dl;
	// The CPU's leaf fair queues, children before parents, and the cursor
	// of the insertion that builds that order.
	struct list_head leaf_cfs_rq_list;
	struct list_head *tmp_alone_branch;
	// The CPU's queued fair tasks.
	struct list_head cfs_tasks;
	struct root_domain *rd;
	struct sched_domain *sd;
	int online;
	int cpu;
	struct sched_balance_cb *balance_callback;
	u8 idle_balance;
	u64 rt_avg;
	u64 age_stamp;
	u64 idle_stamp;
	u64 avg_idle;
	u64 max_idle_balance_cost;
	// Load average: this CPU's next fold and the count it last folded.
	unsigned long loadavg_sample_at;
	long loadavg_active;
	// The cpuidle state being entered, or none.
	void *idle_state;
	// The wake-ups other CPUs handed over.
	struct llist_head wake_list;
	// Statistics.
	struct {
		unsigned long pcount;
		u64 run_delay;
	} rq_sched_info;
	u64 rq_cpu_time;
	u32 yld_count;
	u32 sched_count;
	u32 sched_goidle;
	u32 ttwu_count;
	u32 ttwu_local;
	// Tickless and balancing state.
	unsigned long nohz_flags;
	unsigned long last_sched_tick;
	unsigned long last_load_update_tick;
	unsigned long next_balance;
	unsigned long nr_load_updates;
	unsigned long cpu_load[5];
	unsigned long cpu_capacity;
	unsigned long cpu_capacity_orig;
	int active_balance;
	int push_cpu;
	struct cpu_stop_work active_balance_work;
	// The high-resolution slice timer (a remote start is sent as a
	// cross-CPU call carrying the expiry).
	int hrtick_csd_pending;
	u64 hrtick_expires;
	struct hrtimer hrtick_timer;
	struct call_single_data hrtick_csd;
	// CPU time by kind (user, system, idle...).
	struct cpu_time_counters cputime;
};

// ---- Scheduling classes -----------------------------------------------------

struct sched_class_ops {
	const struct sched_class_ops *next;
	void (*enqueue)(struct rq *rq, struct task_struct *p, u32 flags);
	void (*dequeue)(struct rq *rq, struct task_struct *p, u32 flags);
	void (*yield)(struct rq *rq);
	bool (*yield_to)(struct rq *rq, struct task_struct *p, bool preempt);
	void (*check_preempt)(struct rq *rq, struct task_struct *p, int wake_flags);
	struct task_struct *(*pick_next)(struct rq *rq, struct task_struct *prev,
	                                 struct rq_lock_cookie *rf);
	void (*put_prev)(struct rq *rq, struct task_struct *p);
	int (*select_cpu)(struct task_struct *p, int cpu, int sd_flag, int wake_flags);
	void (*migrate)(struct task_struct *p);
	void (*task_woken)(struct rq *rq, struct task_struct *p);
	void (*set_cpus_allowed)(struct task_struct *p, const struct cpumask *mask);
	void (*rq_online)(struct rq *rq);
	void (*rq_offline)(struct rq *rq);
	void (*set_curr)(struct rq *rq);
	void (*tick)(struct rq *rq, struct task_struct *p, int queued);
	void (*fork)(struct task_struct *p);
	void (*dead)(struct task_struct *p);
	void (*switched_from)(struct rq *rq, struct task_struct *p);
	void (*switched_to)(struct rq *rq, struct task_struct *p);
	void (*prio_changed)(struct rq *rq, struct task_struct *p, int oldprio);
	unsigned int (*rr_interval)(struct rq *rq, struct task_struct *p);
	void (*update_curr)(struct rq *rq);
	void (*change_group)(struct task_struct *p, int kind);
};
static_assert(sizeof(struct sched_class_ops) == 24 * sizeof(void *));

__BEGIN_C
extern const struct sched_class_ops sched_class_stop;
extern const struct sched_class_ops sched_class_deadline;
extern const struct sched_class_ops sched_class_rt;
extern const struct sched_class_ops sched_class_fair;
extern const struct sched_class_ops sched_class_idle;
// Used while a dying CPU is emptied: only put-previous, which does nothing.
extern const struct sched_class_ops sched_fake_put_prev;
__END_C

#define sched_class_highest (&sched_class_stop)
#define for_each_class(c) for (const struct sched_class_ops *c = sched_class_highest; c; c = c->next)

// ---- Run queues ------------------------------------------------------------

__BEGIN_C
// Each CPU's run queue.
DECLARE_PER_CPU_SHARED_ALIGNED(struct rq, runqueues);
extern struct task_group root_task_group;
extern struct root_domain default_root_domain;
extern unsigned int sysctl_sched_migration_cost;
// Milliseconds over which real-time and deadline CPU usage decays.
extern unsigned int sysctl_sched_time_avg;
// Every task group, the root first.
extern struct list_head task_groups;
// kernel.sched_rt_period_us and kernel.sched_rt_runtime_us (-1: unlimited).
extern int sysctl_sched_rt_period;
extern int sysctl_sched_rt_runtime;
__END_C

static inline struct rq *cpu_rq(unsigned int cpu) { return &per_cpu(runqueues, cpu); }
static inline struct rq *this_rq(void) { return this_cpu_ptr(&runqueues); }
static inline unsigned int task_cpu(const struct task_struct *p) { return READ_ONCE(p->cpu); }
static inline struct rq *task_rq(const struct task_struct *p) { return cpu_rq(task_cpu(p)); }
static inline int cpu_of(const struct rq *rq) { return rq->cpu; }

static inline bool task_on_rq_queued(const struct task_struct *p) { return p->on_rq == TASK_ON_RQ_QUEUED; }
static inline bool task_on_rq_migrating(const struct task_struct *p)
{
	return READ_ONCE(p->on_rq) == TASK_ON_RQ_MIGRATING;
}
static inline bool task_current(const struct rq *rq, const struct task_struct *p) { return rq->curr == p; }
static inline bool task_running(const struct rq *rq, const struct task_struct *p) { return p->on_cpu; }

static inline bool fair_policy(int policy) { return policy == SCHED_NORMAL || policy == SCHED_BATCH; }
static inline bool idle_policy(int policy) { return policy == SCHED_IDLE; }
static inline bool rt_policy(int policy) { return policy == SCHED_FIFO || policy == SCHED_RR; }
static inline bool dl_policy(int policy) { return policy == SCHED_DEADLINE; }
static inline bool task_has_idle_policy(const struct task_struct *p) { return idle_policy(p->policy); }
static inline bool rt_prio(int prio) { return prio < MAX_RT_PRIO; }
static inline bool dl_prio(int prio) { return prio < 0; }

static inline bool need_resched_of(struct task_struct *p)
{
	return test_tsk_thread_flag(p, TIF_NEED_RESCHED);
}

// ---- Lock protocol -----------------------------------------------------------

__BEGIN_C
// Takes p's pi_lock (interrupts saved) and its run queue's lock, waiting
// out a migration; pinned.
struct rq *task_lock_rq(struct task_struct *p, struct rq_lock_cookie *rf);
void task_unlock_rq(struct rq *rq, struct task_struct *p, struct rq_lock_cookie *rf);
__END_C

static inline void rq_pin_lock(struct rq *rq, struct rq_lock_cookie *rf)
{
	rf->cookie = lock_pin_lock(&rq->lock.dep_map);
	rq->clock_update_flags &= (RQCF_SKIP_REQ | RQCF_ACT_SKIP);
	rf->clock_update_flags = 0;
}

static inline void rq_unpin_lock(struct rq *rq, struct rq_lock_cookie *rf)
{
	if (rq->clock_update_flags > RQCF_ACT_SKIP)
		rf->clock_update_flags = RQCF_UPDATED;
	lock_unpin_lock(&rq->lock.dep_map, rf->cookie);
}

static inline void rq_repin_lock(struct rq *rq, struct rq_lock_cookie *rf)
{
	lock_repin_lock(&rq->lock.dep_map, rf->cookie);
	rq->clock_update_flags |= rf->clock_update_flags;
}

static inline void rq_lock_irqsave(struct rq *rq, struct rq_lock_cookie *rf) __acquires(&rq->lock);
static inline void rq_unlock_irqrestore(struct rq *rq, struct rq_lock_cookie *rf) __releases(&rq->lock);
static inline void rq_lock(struct rq *rq, struct rq_lock_cookie *rf) __acquires(&rq->lock);
static inline void rq_unlock(struct rq *rq, struct rq_lock_cookie *rf) __releases(&rq->lock);

// Locks this CPU's (or any) run queue directly, interrupts saved; pinned.
static inline void rq_lock_irqsave(struct rq *rq, struct rq_lock_cookie *rf)
{
	raw_spin_lock_irqsave(&rq->lock, rf->flags);
	rq_pin_lock(rq, rf);
}

static inline void rq_unlock_irqrestore(struct rq *rq, struct rq_lock_cookie *rf)
{
	rq_unpin_lock(rq, rf);
	raw_spin_unlock_irqrestore(&rq->lock, rf->flags);
}

// The same with interrupts already disabled by the caller.
static inline void rq_lock(struct rq *rq, struct rq_lock_cookie *rf)
{
	raw_spin_lock(&rq->lock);
	rq_pin_lock(rq, rf);
}

static inline void rq_unlock(struct rq *rq, struct rq_lock_cookie *rf)
{
	rq_unpin_lock(rq, rf);
	raw_spin_unlock(&rq->lock);
}

// Holds p's pi_lock and its run queue's lock for a scope.
struct task_rq_guard {
	struct rq *rq;
	struct task_struct *p;
	struct rq_lock_cookie rf;
	explicit task_rq_guard(struct task_struct *task) __no_lock_analysis : p(task)
	{
		rq = task_lock_rq(task, &rf);
	}
	~task_rq_guard() __no_lock_analysis { task_unlock_rq(rq, p, &rf); }
	task_rq_guard(const task_rq_guard &) = delete;
	task_rq_guard &operator=(const task_rq_guard &) = delete;
};

// ---- Clock ---------------------------------------------------------------------

__BEGIN_C
extern bool sched_clock_running;
__END_C

// The run queues' clock source: 0 until the scheduler starts.
static inline u64 sched_clock_read(int cpu)
{
	if (!READ_ONCE(sched_clock_running))
		return 0;
	return sched_clock();
}

static inline void assert_clock_updated(struct rq *rq)
{
	WARN_ONCE(rq->clock_update_flags < RQCF_ACT_SKIP, "rq->clock_update_flags < RQCF_ACT_SKIP");
}

static inline u64 rq_clock(struct rq *rq)
{
	lockdep_assert_held_once(&rq->lock);
	assert_clock_updated(rq);
	return rq->clock;
}

static inline u64 rq_clock_task(struct rq *rq)
{
	lockdep_assert_held_once(&rq->lock);
	assert_clock_updated(rq);
	return rq->clock_task;
}

static inline void rq_clock_skip_update(struct rq *rq)
{
	lockdep_assert_held(&rq->lock);
	rq->clock_update_flags |= RQCF_SKIP_REQ;
}


// The CPU's frequency hook hears of a utilisation change (under the
// run-queue lock, which also holds off the hook's removal).
static inline void rq_freq_update(struct rq *rq, unsigned int flags)
{
	struct freq_update_record *record = READ_ONCE(per_cpu(freq_update_hook, cpu_of(rq)));

	if (record)
		record->func(record, rq_clock(rq), flags);
}

// ---- Functions the scheduler's files share ------------------------------------

__BEGIN_C
// Core run-queue operations (core.cpp).
void rq_clock_update(struct rq *rq);
void rq_rt_avg_decay(struct rq *rq);
void sched_enqueue_task(struct rq *rq, struct task_struct *p, u32 flags);
void sched_dequeue_task(struct rq *rq, struct task_struct *p, u32 flags);
void sched_activate_task(struct rq *rq, struct task_struct *p, u32 flags);
void sched_deactivate_task(struct rq *rq, struct task_struct *p, u32 flags);
bool task_contributes_to_load(const struct task_struct *p);
void rq_add_nr_running(struct rq *rq, unsigned int count);
void rq_sub_nr_running(struct rq *rq, unsigned int count);
void sched_check_preempt(struct rq *rq, struct task_struct *p, int wake_flags);
void rq_resched_curr(struct rq *rq);
void sched_set_task_cpu(struct task_struct *p, unsigned int new_cpu);
void sched_place_task_cpu(struct task_struct *p, unsigned int cpu);
void sched_set_load_weight(struct task_struct *p);
void sched_class_change_notify(struct rq *rq, struct task_struct *p,
                               const struct sched_class_ops *prev_class, int oldprio);
void rq_queue_balance_callback(struct rq *rq, struct sched_balance_cb *cb,
                               void (*func)(struct rq *rq));
void rq_run_balance_callbacks(struct rq *rq);
void sched_cpus_allowed_store(struct task_struct *p, const struct cpumask *mask);
void rq_double_lock(struct rq *rq1, struct rq *rq2);
void rq_double_unlock(struct rq *rq1, struct rq *rq2);
int rq_double_lock_balance(struct rq *this_rq, struct rq *busiest);
void rq_double_unlock_balance(struct rq *this_rq, struct rq *busiest);
struct rq *task_lock_rq_held(struct task_struct *p, struct rq_lock_cookie *rf);
void rq_hrtick_init(struct rq *rq);
void rq_hrtick_start(struct rq *rq, u64 delay);
bool rq_hrtick_active(struct rq *rq);
void rq_hrtick_cancel(struct rq *rq);
bool sched_hrtick_timer_ready(struct rq *rq);

// The two 40-entry tables of weights and inverse weights by nice + 20.
extern const int sched_prio_weight[40];
extern const u32 sched_prio_inv_weight[40];

// The switch (switch.cpp) and wake-up (wakeup.cpp).
void sched_core_switch(bool preempt);
struct rq *sched_finish_switch(struct task_struct *prev);
void sched_preempt_common(void);
void sched_idle_switch(void);
void sched_report_atomic_schedule(struct task_struct *prev);
int sched_select_cpu(struct task_struct *p, int cpu, int sd_flags, int wake_flags);
void sched_wake_activate(struct rq *rq, struct task_struct *p, int wake_flags,
                         struct rq_lock_cookie *rf);
void sched_wake_finish(struct rq *rq, struct task_struct *p, int wake_flags,
                       struct rq_lock_cookie *rf);
void sched_wake_local_task(struct task_struct *p, struct rq_lock_cookie *rf);
void sched_wake_list_drain(void);

// The round-robin slice of the real-time class, in ticks.
__BEGIN_C
extern int sched_rr_timeslice;
__END_C

// Placement of a task that may no longer run where it was (CPU hotplug and
// affinity; the migration code), and the stopper function that moves a
// task to `dest`.
int select_fallback_rq(int cpu, struct task_struct *p);
struct migration_arg {
	struct task_struct *task;
	int dest;
};
int sched_migration_stop_fn(void *arg);

// Changing a task's CPUs with its pi_lock (and its run-queue lock when it is
// queued) held, without moving it; moving a queued task (rq locked on
// entry, the returned run queue locked on exit), unless the destination is
// not usable for it.
struct rq *sched_move_queued_task(struct rq *rq, struct rq_lock_cookie *rf, struct task_struct *p, int cpu);
struct rq *sched_migrate_queued_task(struct rq *rq, struct rq_lock_cookie *rf, struct task_struct *p, int cpu);
// A run queue joins or leaves its root domain's online set (lock held).
void rq_set_online(struct rq *rq);
void rq_set_offline(struct rq *rq);

// Root domains and domains in use (topology.cpp).
extern struct mutex sched_domains_mutex;
extern cpumask_var_t cpu_isolated_map;
int default_root_domain_init(void);
void sched_rq_set_root(struct rq *rq, struct root_domain *rd);
void sched_domains_attach_cpu(struct sched_domain *sd, struct root_domain *rd, int cpu);
int sched_domains_build(const struct cpumask *cpu_map, struct sched_domain_attr *attr);
int sched_domains_init(const struct cpumask *cpu_map);

// Whether the tick may stop, and the tick dependency that follows it.
bool sched_tick_stoppable(struct rq *rq);
void sched_update_tick_dependency(struct rq *rq);

// Idle (idle.cpp): while non-zero the idle loop polls.
extern int idle_poll_force_count;

// Time accounting at a switch, and an idle task's virtual-time start.
void vtime_switch_task_if_active(struct task_struct *prev);
void vtime_init_idle(struct task_struct *t, int cpu);

// Fair class entry points the core calls.
void cfs_rq_init(struct cfs_rq *cfs_rq);
void fair_boot_setup(void);
void cfs_tunables_rescale(void);
void cfs_trigger_load_balance(struct rq *rq);
void cfs_cpu_load_active(struct rq *rq);
int cfs_newidle_balance(struct rq *rq, struct rq_lock_cookie *rf);
void avg_init_entity(struct sched_fair_entity *se);
void avg_new_task_util(struct sched_fair_entity *se);

// Load average (loadavg.cpp): the folded global count of active tasks, a
// CPU's fold of its own count, and the tick's fold.
extern atomic_long_t loadavg_active_tasks;
void sched_loadavg_tick(struct rq *rq);
long sched_loadavg_fold_active(struct rq *rq, long adjust);
__END_C

// The slice timer is usable: HRTICK on, the CPU active and its
// high-resolution timers in high-resolution mode.
static inline bool sched_hrtick_usable(struct rq *rq)
{
	return sched_feat(SF_HRTICK) && sched_hrtick_timer_ready(rq);
}
