// Placeholders for the real-time class until it is built: its slot in the
// class chain exists, but no task can enter it yet (no policy call sets
// one), so it never has a task to offer.
#include "sched.h"
#include <zorva/pending.h>

namespace {

void rt_enqueue(struct rq *rq, struct task_struct *p, u32 flags) { TALVEK_PENDING(); }
void rt_dequeue(struct rq *rq, struct task_struct *p, u32 flags) { TALVEK_PENDING(); }
void rt_yield(struct rq *rq) { TALVEK_PENDING(); }
void rt_check_preempt(struct rq *rq, struct task_struct *p, int wake_flags) { TALVEK_PENDING(); }

struct task_struct *rt_pick_next(struct rq *rq, struct task_struct *prev, struct rq_lock_cookie *rf)
{
	return nullptr;
}

void rt_put_prev(struct rq *rq, struct task_struct *p) { TALVEK_PENDING(); }

int rt_select_cpu(struct task_struct *p, int cpu, int sd_flag, int wake_flags)
{
	TALVEK_PENDING();
	return (int)task_cpu(p);
}

void rt_set_curr(struct rq *rq) { TALVEK_PENDING(); }
void rt_tick(struct rq *rq, struct task_struct *p, int queued) { TALVEK_PENDING(); }
void rt_switched_to(struct rq *rq, struct task_struct *p) { TALVEK_PENDING(); }
void rt_prio_changed(struct rq *rq, struct task_struct *p, int oldprio) { TALVEK_PENDING(); }
void rt_update_curr(struct rq *rq) { TALVEK_PENDING(); }

} // namespace

extern "C" {
// The round-robin slice in ticks (100 ms).
int sched_rr_timeslice = 10;
}

const struct sched_class_ops sched_class_rt = {
	.next = &sched_class_fair,
	.enqueue = rt_enqueue,
	.dequeue = rt_dequeue,
	.yield = rt_yield,
	.check_preempt = rt_check_preempt,
	.pick_next = rt_pick_next,
	.put_prev = rt_put_prev,
	.select_cpu = rt_select_cpu,
	.set_cpus_allowed = sched_cpus_allowed_store,
	.set_curr = rt_set_curr,
	.tick = rt_tick,
	.switched_to = rt_switched_to,
	.prio_changed = rt_prio_changed,
	.update_curr = rt_update_curr,
};
