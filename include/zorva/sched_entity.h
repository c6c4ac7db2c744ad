// The scheduler's records embedded in every task: the fair entity with its
// weight and load-tracking averages, the real-time and deadline entities,
// the run-delay statistics, the deferred-wake-queue node and the CPU-time
// records. The task record (<zorva/sched.h>) holds one of each; the run
// queues and classes that use them are private to the scheduler.
#pragma once

#include <zorva/types.h>
#include <zorva/compiler.h>
#include <zorva/list.h>
#include <zorva/rbtree.h>
#include <zorva/seqlock.h>
#include <zorva/spinlock_types.h>
#include <zorva/hrtimer.h>

struct cfs_rq;
struct rt_rq;
struct dl_rq;
struct task_struct;

// A weight, kept scaled up by 1024 (a nice-0 task weighs 1048576), and the
// cached 2^32 / (weight >> 10) that turns divisions by it into a multiply
// and shift; 0 means not computed yet.
struct load_weight {
	u64 weight;
	u32 inverse_weight;
};

// Decayed sums of runnable (weighted) and running time, in 1024 ns units of
// the queue's task clock, and their averages.
struct load_track {
	// Task-clock time up to which the sums are current; 0 on an entity
	// means it is attached to no queue (new or just migrated).
	u64 last_update_time;
	u64 load_sum;
	u32 util_sum;
	// Units already accumulated in the unfinished period (0-1023).
	u32 period_partial;
	u64 load_avg;
	u64 util_avg;
};

// Statistics of a fair entity, kept only while scheduler statistics are on
// (cleared as one block).
struct sched_fair_statistics {
	u64 wait_start;
	u64 wait_max;
	u64 wait_count;
	u64 wait_sum;
	u64 iowait_count;
	u64 iowait_sum;
	u64 sleep_start;
	u64 sleep_max;
	u64 sum_sleep_runtime;
	u64 block_start;
	u64 block_max;
	u64 exec_max;
	u64 slice_max;
	u64 nr_migrations_cold;
	u64 nr_failed_migrations_affine;
	u64 nr_failed_migrations_running;
	u64 nr_failed_migrations_hot;
	u64 nr_forced_migrations;
	u64 nr_wakeups;
	u64 nr_wakeups_sync;
	u64 nr_wakeups_migrate;
	u64 nr_wakeups_local;
	u64 nr_wakeups_remote;
	u64 nr_wakeups_affine;
	u64 nr_wakeups_affine_attempts;
	u64 nr_wakeups_passive;
	u64 nr_wakeups_idle;
};
static_assert(sizeof(struct sched_fair_statistics) == 216);

// A task, or a task group's queue on one CPU, as the fair class sees it.
struct sched_fair_entity {
	struct load_weight load;
	struct rb_tree_node tree_node;
	// Tasks only: the run queue's list of queued fair tasks.
	struct list_head cfs_tasks_link;
	u32 on_rq;
	u64 exec_start;
	u64 sum_exec_runtime;
	// Absolute while queued; relative to the queue's floor while detached
	// for migration, fork or a change of group.
	u64 vruntime;
	u64 slice_start_runtime;
	u64 nr_migrations;
	struct sched_fair_statistics statistics;
	int depth;
	struct sched_fair_entity *parent;
	struct cfs_rq *cfs_rq;
	// Group entities only: the queue this entity stands for.
	struct cfs_rq *own_queue;
	struct load_track avg;
};

// A task, or a task group's queue on one CPU, as the real-time class sees
// it: its place in its queue's priority list and its link to the group
// entity above it. A task entity has no own queue.
struct rt_entity {
	struct list_head run_link;
	// Ticks run since the last wake-up (the run-time limit watchdog), and
	// the jiffies value of the last count.
	unsigned long watchdog_ticks;
	unsigned long watchdog_stamp;
	// Round-robin ticks left.
	u32 slice_left;
	u16 on_queue;
	u16 on_list;
	// Scratch link of a dequeue walk (the parent chain reversed).
	struct rt_entity *back;
	struct rt_entity *parent;
	struct rt_rq *queue;
	struct rt_rq *own_queue;
};

// A task as the deadline class sees it: the parameters of its bandwidth
// server (0 runtime: not a deadline task), the current instance and its
// state; the timer that starts its next period, and the one that fires at
// the 0-lag time of a blocked task.
struct dl_entity {
	struct rb_tree_node tree_node;
	u64 max_runtime;
	u64 rel_deadline;
	u64 period;
	// Utilisation runtime/period and density runtime/deadline, 20-bit
	// fixed point.
	u64 task_bw;
	u64 density;
	// Runtime left and absolute deadline of the current instance.
	s64 runtime;
	u64 deadline;
	u32 sched_flags;
	int throttled;
	int boosted;
	int yielded;
	int non_contending;
	struct hrtimer replenish_timer;
	struct hrtimer inactive_timer;
};

// When a task ran and how long it waited for a CPU.
struct sched_info {
	u64 pcount;
	u64 run_delay;
	u64 last_arrival;
	// Clock when it was queued; 0 when it is not waiting.
	u64 last_queued;
};

// A task's link on a deferred wake queue: null when on none; the last node
// of a queue points at the tail marker.
struct wake_q_node {
	struct wake_q_node *next;
};

struct wake_q_head {
	struct wake_q_node *first;
	struct wake_q_node **lastp;
};

#define WAKE_Q_TAIL ((struct wake_q_node *)1)
#define DEFINE_WAKE_Q(name) struct wake_q_head name = {WAKE_Q_TAIL, &name.first}

// The last user/system split handed out, so that the reported times never
// go backwards.
struct prev_cputime {
	u64 user_time_ns;
	u64 system_time_ns;
	raw_spinlock_t lock;
};

// Virtual-time accounting modes.
#define VTIME_INACTIVE 0
#define VTIME_USER 1
#define VTIME_SYS 2

// Time measured at user/kernel transitions on CPUs whose tick may stop,
// charged in tick-sized lumps.
struct vtime {
	seqcount_t seqcount;
	u64 period_start;
	u32 mode;
	u64 pending_user;
	u64 pending_system;
	u64 pending_guest;
};

// A hook on a task's switch in and out.
struct preempt_notifier;
struct preempt_ops {
	void (*sched_in)(struct preempt_notifier *notifier, int cpu);
	void (*sched_out)(struct preempt_notifier *notifier, struct task_struct *next);
};

struct preempt_notifier {
	struct hash_chain_node link;
	struct preempt_ops *ops;
};
