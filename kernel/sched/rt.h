// The real-time class's internal interface, shared by its files: the queues
// and entities (rt.cpp), bandwidth control (rt_bandwidth.cpp) and moving
// tasks between CPUs (rt_balance.cpp).
#pragma once

#include "sched.h"

// Push chain state bits.
#define RT_PUSH_IPI_EXECUTING 0x1
#define RT_PUSH_IPI_RESTART 0x2
// Attempts at finding a lower run queue for one task.
#define RT_PUSH_TRIES 3

static inline struct task_struct *rt_task_of(struct rt_entity *e) { return container_of(e, struct task_struct, rt); }
static inline bool rt_entity_is_task(const struct rt_entity *e) { return !e->own_queue; }
static inline bool rt_rq_is_root(struct rt_rq *q) { return q == &q->rq->rt; }
// A queue is throttled unless a boosted entity keeps it runnable.
static inline bool rt_rq_throttled(struct rt_rq *q) { return q->rt_throttled && !q->boosted_count; }
static inline bool rt_task_on_queue(struct task_struct *p) { return p->rt.on_queue; }

__BEGIN_C
extern struct rt_budget def_rt_budget;
extern int sysctl_sched_rr_timeslice;

void rt_rq_init(struct rt_rq *q);
// The root queue joins or leaves the run queue's running count.
void rt_rq_attach_top(struct rq *rq);
void rt_rq_detach_top(struct rq *rq);
// A group entity's chain is queued or dequeued as a whole.
void rt_entity_enqueue(struct rt_entity *e, u32 flags);
void rt_entity_dequeue(struct rt_entity *e, u32 flags);
void rt_update_current(struct rq *rq);

// Bandwidth.
bool rt_bandwidth_enabled(void);
u64 rt_global_period(void);
u64 rt_global_runtime(void);
void rt_budget_init(struct rt_budget *b, u64 period, u64 runtime);
void rt_budget_start_timer(struct rt_budget *b);
void rt_charge_runtime(struct rq *rq, struct rt_entity *e, u64 delta);
bool rt_budget_chargeable(struct rt_rq *q);
void rt_runtime_enable(struct rq *rq);
void rt_runtime_disable(struct rq *rq);
void rt_rq_unthrottle_enqueue(struct rt_rq *q);
void rt_borrow_runtime(struct rt_rq *q);
int rt_group_alloc(struct task_group *tg, struct task_group *parent);
void rt_group_init_entry(struct task_group *tg, struct rt_rq *q, struct rt_entity *e, int cpu,
                         struct rt_entity *parent);
void rt_group_free(struct task_group *tg);
bool rt_group_can_attach(struct task_group *tg, struct task_struct *p);
int rt_group_set_runtime_us(struct task_group *tg, long runtime_us);
long rt_group_get_runtime_us(struct task_group *tg);
int rt_group_set_period_us(struct task_group *tg, u64 period_us);
long rt_group_get_period_us(struct task_group *tg);
int rt_group_set_bandwidth(struct task_group *tg, u64 period, u64 runtime);
int rt_check_schedulable(struct task_group *tg, u64 period, u64 runtime);
// New values of kernel.sched_rt_period_us and kernel.sched_rt_runtime_us,
// checked and applied together (the sysctl handler's work): 0, -EINVAL or
// -EBUSY with the old values kept.
int rt_bandwidth_update(int period_us, int runtime_us);
// kernel.sched_rr_timeslice_ms written.
void rr_timeslice_update(int ms);

// Balancing.
void rt_pushable_add(struct rq *rq, struct task_struct *p);
void rt_pushable_remove(struct rq *rq, struct task_struct *p);
void rt_update_overload(struct rt_rq *q);
void rt_queue_push(struct rq *rq);
void rt_queue_pull(struct rq *rq);
void rt_pull(struct rq *rq);
void rt_push_all(struct rq *rq);
int rt_push_one(struct rq *rq);
int rt_find_lowest_cpu(struct task_struct *t);
void rt_push_ipi_work(struct irq_work *work);
int rt_select_cpu(struct task_struct *p, int cpu, int sd_flag, int wake_flags);
void rt_task_woken(struct rq *rq, struct task_struct *p);
void rt_rq_online(struct rq *rq);
void rt_rq_offline(struct rq *rq);
void rt_balance_init(void);
__END_C
