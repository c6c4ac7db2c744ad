// The scheduler core as the fair class, load tracking and load average see
// it on the host: one run queue, reschedule requests recorded instead of
// sent, no slice timer.
#include "host_services.h"
#include "../../../kernel/sched/sched.h"

extern "C" {
u32 sysctl_sched_features = SCHED_FEATURES_DEFAULT;
bool sched_schedstats;
struct task_group root_task_group;
struct root_domain default_root_domain;
DEFINE_PER_CPU_SHARED_ALIGNED(struct rq, runqueues);
unsigned int sysctl_sched_migration_cost = 500000;

void rq_resched_curr(struct rq *rq) { host_resched_requests++; }
bool rq_hrtick_active(struct rq *rq) { return false; }
bool sched_hrtick_timer_ready(struct rq *rq) { return false; }
void rq_hrtick_start(struct rq *rq, u64 delay) {}
void rq_clock_update(struct rq *rq) {}
void sched_check_preempt(struct rq *rq, struct task_struct *p, int wake_flags) {}
void rq_add_nr_running(struct rq *rq, unsigned int count) { rq->nr_running += count; }
void rq_sub_nr_running(struct rq *rq, unsigned int count) { rq->nr_running -= count; }
void sched_place_task_cpu(struct task_struct *p, unsigned int cpu) { p->cpu = cpu; }
// Only its identity matters to load tracking.
const struct sched_class_ops sched_class_fair = {};
}

int host_resched_requests;
