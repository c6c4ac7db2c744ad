// The fair class's internal interface, shared by its files: the arithmetic
// and tunables (fair_math.cpp), the entity-level queue operations
// (fair.cpp), load tracking (pelt.cpp), the class table (fair_class.cpp) and
// the group, bandwidth and balancing hooks (fair_group.cpp).
#pragma once

#include "sched.h"
#include <zorva/math64.h>

#define SCHED_TUNABLESCALING_NONE 0
#define SCHED_TUNABLESCALING_LOG 1
#define SCHED_TUNABLESCALING_LINEAR 2

// Flags of avg_update_entity_avg.
#define AVG_UPDATE_GROUP 0x1
#define AVG_SKIP_AGE 0x2

// The largest sum a period's worth of 1024 per period can decay to, and the
// divider of a sum into an average.
#define LOAD_AVG_MAX 47742
#define LOAD_AVG_PERIOD 32

// Where every queue's virtual-time floor starts: close below wrap-around, so
// that wrap handling is exercised from the start.
#define CFS_MIN_VRUNTIME_INIT ((u64)(-(1LL << 20)))

__BEGIN_C
extern unsigned int sysctl_sched_latency;
extern unsigned int sysctl_sched_min_granularity;
extern unsigned int sysctl_sched_wakeup_granularity;
extern unsigned int sysctl_sched_tunable_scaling;
extern unsigned int sysctl_sched_child_runs_first;
extern unsigned int cfs_nr_latency;
extern unsigned int cfs_base_latency;
extern unsigned int cfs_base_min_granularity;
extern unsigned int cfs_base_wakeup_granularity;

// Arithmetic and tunables.
u64 cfs_scale_by_weight(u64 delta, u64 weight, struct load_weight *lw);
u64 cfs_fair_delta(u64 delta, struct sched_fair_entity *se);
u32 cfs_tunable_factor(void);
void cfs_tunables_rebase(void);
u64 cfs_period_length(unsigned long nr);
int cfs_preempt_verdict(struct sched_fair_entity *a, struct sched_fair_entity *b);

// Entity level.
void cfs_account_exec(struct cfs_rq *cfs_rq);
void cfs_advance_min_vruntime(struct cfs_rq *cfs_rq);
void cfs_tree_insert(struct cfs_rq *cfs_rq, struct sched_fair_entity *se);
void cfs_tree_remove(struct cfs_rq *cfs_rq, struct sched_fair_entity *se);
struct sched_fair_entity *cfs_first_entity(struct cfs_rq *cfs_rq);
struct sched_fair_entity *cfs_last_entity(struct cfs_rq *cfs_rq);
u64 cfs_entity_slice(struct cfs_rq *cfs_rq, struct sched_fair_entity *se);
u64 cfs_entity_vslice(struct cfs_rq *cfs_rq, struct sched_fair_entity *se);
void cfs_position_entity(struct cfs_rq *cfs_rq, struct sched_fair_entity *se, int initial);
void cfs_entity_enqueue(struct cfs_rq *cfs_rq, struct sched_fair_entity *se, u32 flags);
void cfs_entity_dequeue(struct cfs_rq *cfs_rq, struct sched_fair_entity *se, u32 flags);
void cfs_make_current(struct cfs_rq *cfs_rq, struct sched_fair_entity *se);
void cfs_put_current(struct cfs_rq *cfs_rq, struct sched_fair_entity *prev);
struct sched_fair_entity *cfs_choose_entity(struct cfs_rq *cfs_rq, struct sched_fair_entity *curr);
void cfs_entity_tick(struct cfs_rq *cfs_rq, struct sched_fair_entity *curr, int queued);
void cfs_wakeup_preempt(struct rq *rq, struct task_struct *p, int wake_flags);
void cfs_mark_next_buddy(struct sched_fair_entity *se);
void cfs_mark_last_buddy(struct sched_fair_entity *se);
void cfs_mark_skip_buddy(struct sched_fair_entity *se);
void cfs_clear_buddies(struct cfs_rq *cfs_rq, struct sched_fair_entity *se);
void cfs_account_enqueue(struct cfs_rq *cfs_rq, struct sched_fair_entity *se);
void cfs_account_dequeue(struct cfs_rq *cfs_rq, struct sched_fair_entity *se);

// Load tracking.
u64 avg_decay(u64 val, u64 n);
u32 avg_segments(u64 periods, u32 d1, u32 d3);
int avg_update_blocked_entity(u64 now, struct sched_fair_entity *se);
int avg_update_entity(u64 now, struct cfs_rq *cfs_rq, struct sched_fair_entity *se);
int avg_update_queue(u64 now, struct cfs_rq *cfs_rq);
u64 avg_queue_clock(struct cfs_rq *cfs_rq);
void avg_update_entity_avg(struct sched_fair_entity *se, int flags);
void avg_attach(struct cfs_rq *cfs_rq, struct sched_fair_entity *se);
void avg_detach(struct cfs_rq *cfs_rq, struct sched_fair_entity *se);
void avg_attach_entity_queue(struct sched_fair_entity *se);
void avg_detach_entity_queue(struct sched_fair_entity *se);
void avg_enqueue_runnable(struct cfs_rq *cfs_rq, struct sched_fair_entity *se);
void avg_dequeue_runnable(struct cfs_rq *cfs_rq, struct sched_fair_entity *se);
void avg_sync_entity(struct sched_fair_entity *se);
void avg_remove_entity(struct sched_fair_entity *se);
void avg_task_changed_queue(struct sched_fair_entity *se, struct cfs_rq *prev, struct cfs_rq *next);
void avg_group_entity_init(struct sched_fair_entity *se);
void avg_update_blocked(int cpu);
void avg_update_hier_load(struct cfs_rq *cfs_rq);
u64 avg_task_hier_load(struct task_struct *p);

// The leaf-queue list of a CPU.
void cfs_leaf_list_add(struct cfs_rq *cfs_rq);
void cfs_leaf_list_del(struct cfs_rq *cfs_rq);

// Placement and balancing of fair tasks across CPUs.
int fair_select_task_rq(struct task_struct *p, int prev_cpu, int sd_flag, int wake_flags);
struct softirq_action;
// The scheduler softirq: periodic and tickless-idle balancing.
void cfs_run_rebalance(struct softirq_action *action);

// Task groups and bandwidth: only the root group exists until control
// groups do, and it has neither a group entity nor a quota.
void cfs_group_shares_update_slow(struct cfs_rq *cfs_rq);
void cfs_charge_runtime(struct cfs_rq *cfs_rq, u64 delta);
bool cfs_check_throttle(struct cfs_rq *cfs_rq);
void cfs_return_surplus_runtime(struct cfs_rq *cfs_rq);
__END_C

// The weight of the group entity that stands for `cfs_rq` follows the
// queue's load (the root queue has none).
static inline void cfs_group_shares_update(struct cfs_rq *cfs_rq)
{
	if (cfs_rq->tg != &root_task_group)
		cfs_group_shares_update_slow(cfs_rq);
}

// ---- Navigation -------------------------------------------------------------

static inline struct rq *rq_of(struct cfs_rq *cfs_rq) { return cfs_rq->rq; }
static inline bool entity_is_task(const struct sched_fair_entity *se) { return !se->own_queue; }
static inline struct task_struct *task_of(struct sched_fair_entity *se)
{
	return container_of(se, struct task_struct, se);
}
static inline struct cfs_rq *cfs_rq_of(struct sched_fair_entity *se) { return se->cfs_rq; }
static inline struct cfs_rq *task_cfs_rq(struct task_struct *p) { return p->se.cfs_rq; }
static inline struct cfs_rq *group_cfs_rq(struct sched_fair_entity *se) { return se->own_queue; }
static inline struct sched_fair_entity *parent_entity(struct sched_fair_entity *se) { return se->parent; }
#define for_each_sched_entity(se) for (; se; se = se->parent)

// The queue belongs to a throttled hierarchy.
static inline bool cfs_throttled_hierarchy(struct cfs_rq *cfs_rq) { return cfs_rq->throttle_count; }

static inline void load_weight_add(struct load_weight *lw, u64 inc)
{
	lw->weight += inc;
	lw->inverse_weight = 0;
}

static inline void load_weight_sub(struct load_weight *lw, u64 dec)
{
	lw->weight -= dec;
	lw->inverse_weight = 0;
}
