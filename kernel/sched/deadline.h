// The deadline class's internal interface, shared by its files: the queues
// and servers (deadline.cpp), admission control and bandwidth accounting
// (deadline_bw.cpp) and moving tasks between CPUs (deadline_balance.cpp).
#pragma once

#include "sched.h"

static inline struct task_struct *dl_task_of(struct dl_entity *e) { return container_of(e, struct task_struct, dl); }
static inline struct dl_rq *dl_rq_of_task(struct task_struct *p) { return &task_rq(p)->dl; }
static inline bool dl_entity_queued(const struct dl_entity *e) { return !RB_EMPTY_NODE(&e->tree_node); }
static inline bool dl_task(const struct task_struct *p) { return dl_prio(p->prio); }
static inline bool task_has_dl_policy(const struct task_struct *p) { return dl_policy(p->policy); }

// Deadline admission is on while the real-time runtime is limited.
static inline bool dl_bandwidth_enabled(void) { return READ_ONCE(sysctl_sched_rt_runtime) >= 0; }

__BEGIN_C
extern struct dl_budget def_dl_budget;

void dl_rq_init(struct dl_rq *dl_rq);
void dl_entity_timers_init(struct dl_entity *e);
void dl_update_current(struct rq *rq);
void dl_check_preempt(struct rq *rq, struct task_struct *p, int wake_flags);
void dl_enqueue_task(struct rq *rq, struct task_struct *p, u32 flags);

// Utilisation on a CPU's queue (run-queue lock held).
void dl_add_running_bw(struct dl_rq *dl_rq, u64 bw);
void dl_sub_running_bw(struct dl_rq *dl_rq, u64 bw);
void dl_add_this_bw(struct dl_rq *dl_rq, u64 bw);
void dl_sub_this_bw(struct dl_rq *dl_rq, u64 bw);
// Cancels the 0-lag timer, dropping its task reference when it was queued.
void dl_cancel_inactive_timer(struct task_struct *p);

// Admission and bandwidth.
void dl_bw_init(struct dl_bw *dl_b);
void dl_budget_init(struct dl_budget *b, u64 period, u64 runtime);
void dl_rq_init_reclaim(struct dl_rq *dl_rq);
int dl_bw_cpus(int cpu);
void dl_bw_add(struct dl_bw *dl_b, u64 bw, int cpus);
void dl_bw_remove(struct dl_bw *dl_b, u64 bw, int cpus);
void dl_release_task_bw(struct task_struct *p);
int dl_admit(struct task_struct *p, int policy, const struct sched_attr *attr);
int dl_global_validate(void);
void dl_global_apply(void);
int dl_task_attach_check(struct task_struct *p, const struct cpumask *mask);
void dl_set_allowed_cpus(struct task_struct *p, const struct cpumask *mask);
int dl_cpuset_shrink_ok(const struct cpumask *cur, const struct cpumask *trial);
bool dl_cpu_bw_busy(int cpu);
void dl_change_task_bw(struct task_struct *p, u64 new_bw);

// Balancing.
void dl_update_overload(struct dl_rq *dl_rq);
void dl_pushable_insert(struct rq *rq, struct task_struct *p);
void dl_pushable_remove(struct rq *rq, struct task_struct *p);
void dl_queue_push(struct rq *rq);
void dl_queue_pull(struct rq *rq);
void dl_pull(struct rq *rq);
void dl_push_all(struct rq *rq);
int dl_push_one(struct rq *rq);
struct rq *dl_offline_migrate(struct task_struct *p, struct rq *rq);
int dl_select_cpu(struct task_struct *p, int cpu, int sd_flag, int wake_flags);
void dl_migrate(struct task_struct *p);
void dl_task_woken(struct rq *rq, struct task_struct *p);
void dl_rq_online(struct rq *rq);
void dl_rq_offline(struct rq *rq);
void dl_balance_init(void);
__END_C
