// The idle class: last in the class chain. It always offers the CPU's idle
// task, which is never queued, and any task that becomes runnable preempts it.
#include "sched.h"
#include "fair_lb.h"
#include <zorva/printk.h>
#include <zorva/jiffies.h>
#include <zorva/stacktrace.h>

namespace {

int idle_select_cpu(struct task_struct *p, int cpu, int sd_flag, int wake_flags) { return (int)task_cpu(p); }

void idle_check_preempt(struct rq *rq, struct task_struct *p, int wake_flags) { rq_resched_curr(rq); }

struct task_struct *idle_pick_next(struct rq *rq, struct task_struct *prev, struct rq_lock_cookie *rf)
{
	prev->sched_class->put_prev(rq, prev);
	// The core may now be idle as a whole.
	if (READ_ONCE(sched_smt_active))
		cfs_update_idle_core(rq);
	if (READ_ONCE(sched_schedstats))
		rq->sched_goidle++;
	return rq->idle;
}

// The idle task never sleeps: this is a bug report, and the switch goes on.
__no_lock_analysis void idle_dequeue(struct rq *rq, struct task_struct *p, u32 flags)
{
	raw_spin_unlock_irq(&rq->lock);
	printk(KERN_ERR "bad: scheduling from the idle thread!\n");
	dump_stack();
	raw_spin_lock_irq(&rq->lock);
}

void idle_put_prev(struct rq *rq, struct task_struct *prev) { rq->last_sched_tick = jiffies; }

void idle_nothing(struct rq *rq) {}
void idle_tick(struct rq *rq, struct task_struct *p, int queued) {}
void idle_switched_to(struct rq *rq, struct task_struct *p) { BUG(); }
void idle_prio_changed(struct rq *rq, struct task_struct *p, int oldprio) { BUG(); }
unsigned int idle_rr_interval(struct rq *rq, struct task_struct *p) { return 0; }

} // namespace

const struct sched_class_ops sched_class_idle = {
	.next = nullptr,
	.enqueue = nullptr,
	.dequeue = idle_dequeue,
	.yield = nullptr,
	.yield_to = nullptr,
	.check_preempt = idle_check_preempt,
	.pick_next = idle_pick_next,
	.put_prev = idle_put_prev,
	.select_cpu = idle_select_cpu,
	.migrate = nullptr,
	.task_woken = nullptr,
	.set_cpus_allowed = sched_cpus_allowed_store,
	.rq_online = nullptr,
	.rq_offline = nullptr,
	.set_curr = idle_nothing,
	.tick = idle_tick,
	.fork = nullptr,
	.dead = nullptr,
	.switched_from = nullptr,
	.switched_to = idle_switched_to,
	.prio_changed = idle_prio_changed,
	.rr_interval = idle_rr_interval,
	.update_curr = idle_nothing,
	.change_group = nullptr,
};

namespace {
void fake_put_prev(struct rq *rq, struct task_struct *prev) {}
}

// Stands in for a task's class while a dying CPU is emptied.
const struct sched_class_ops sched_fake_put_prev = {
	.next = nullptr,
	.put_prev = fake_put_prev,
};
