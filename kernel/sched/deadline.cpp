// Placeholders for the deadline class until it is built: its slot in the
// class chain exists, but no task can enter it yet (no policy call sets
// one), so it never has a task to offer.
#include "sched.h"
#include <zorva/pending.h>

namespace {

void dl_enqueue(struct rq *rq, struct task_struct *p, u32 flags) { TALVEK_PENDING(); }
void dl_dequeue(struct rq *rq, struct task_struct *p, u32 flags) { TALVEK_PENDING(); }
void dl_yield(struct rq *rq) { TALVEK_PENDING(); }
void dl_check_preempt(struct rq *rq, struct task_struct *p, int wake_flags) { TALVEK_PENDING(); }

struct task_struct *dl_pick_next(struct rq *rq, struct task_struct *prev, struct rq_lock_cookie *rf)
{
	return nullptr;
}

void dl_put_prev(struct rq *rq, struct task_struct *p) { TALVEK_PENDING(); }

int dl_select_cpu(struct task_struct *p, int cpu, int sd_flag, int wake_flags)
{
	TALVEK_PENDING();
	return (int)task_cpu(p);
}

void dl_set_curr(struct rq *rq) { TALVEK_PENDING(); }
void dl_tick(struct rq *rq, struct task_struct *p, int queued) { TALVEK_PENDING(); }
void dl_switched_to(struct rq *rq, struct task_struct *p) { TALVEK_PENDING(); }
void dl_prio_changed(struct rq *rq, struct task_struct *p, int oldprio) { TALVEK_PENDING(); }
void dl_update_curr(struct rq *rq) { TALVEK_PENDING(); }

} // namespace

const struct sched_class_ops sched_class_deadline = {
	.next = &sched_class_rt,
	.enqueue = dl_enqueue,
	.dequeue = dl_dequeue,
	.yield = dl_yield,
	.check_preempt = dl_check_preempt,
	.pick_next = dl_pick_next,
	.put_prev = dl_put_prev,
	.select_cpu = dl_select_cpu,
	.set_cpus_allowed = sched_cpus_allowed_store,
	.set_curr = dl_set_curr,
	.tick = dl_tick,
	.switched_to = dl_switched_to,
	.prio_changed = dl_prio_changed,
	.update_curr = dl_update_curr,
};
