// Moving real-time tasks between the CPUs of a root domain, so that the
// highest-priority runnable tasks are the ones running: a CPU with waiting
// work that could run elsewhere (overloaded) pushes it to a CPU running
// something less important, found through the priority map; a CPU whose
// priority drops pulls waiting tasks from overloaded CPUs, or with
// RT_PUSH_IPI sends a chain of interrupt work through them so that each
// pushes its own; a waking task is placed at once.
#include "rt.h"
#include <zorva/task.h>
#include <zorva/irq_work.h>
#include <zorva/topology.h>

namespace {

DEFINE_PER_CPU(struct sched_balance_cb, rt_push_cb);
DEFINE_PER_CPU(struct sched_balance_cb, rt_pull_cb);
// Scratch mask of the lowest-priority search, allocated at SMP start-up.
DEFINE_PER_CPU(cpumask_var_t, rt_lowest_mask);

inline bool has_pushable(struct rq *rq) { return !plist_head_empty(&rq->rt.pushable_list); }

void rt_mark_overload(struct rq *rq)
{
	if (!rq->online)
		return;
	cpumask_set_cpu((unsigned int)rq->cpu, &rq->rd->rto_mask);
	// A CPU that sees the count also sees the bit.
	__atomic_thread_fence(__ATOMIC_RELEASE);
	atomic_inc(&rq->rd->rto_count);
}

void rt_unmark_overload(struct rq *rq)
{
	if (!rq->online)
		return;
	atomic_dec(&rq->rd->rto_count);
	cpumask_clear_cpu((unsigned int)rq->cpu, &rq->rd->rto_mask);
}

struct task_struct *first_pushable(struct rq *rq)
{
	if (!has_pushable(rq))
		return nullptr;
	struct task_struct *p = plist_first_entry(&rq->rt.pushable_list, struct task_struct, pushable_tasks);
	BUG_ON(rq->cpu != (int)task_cpu(p));
	BUG_ON(task_current(rq, p));
	BUG_ON(p->nr_cpus_allowed <= 1);
	BUG_ON(!task_on_rq_queued(p));
	BUG_ON(!rt_prio(p->prio));
	return p;
}

// With rq and the returned run queue locked (the local lock may have been
// dropped on the way; everything was checked again), or none.
__no_lock_analysis struct rq *find_lock_lowest_rq(struct task_struct *task, struct rq *rq)
{
	for (int tries = 0; tries < RT_PUSH_TRIES; tries++) {
		int cpu = rt_find_lowest_cpu(task);
		if (cpu == -1 || cpu == rq->cpu)
			break;
		struct rq *lowest = cpu_rq((unsigned int)cpu);
		if (lowest->rt.top_prio <= task->prio)
			return nullptr;
		if (rq_double_lock_balance(rq, lowest)) {
			if (task_rq(task) != rq || !cpumask_test_cpu((unsigned int)lowest->cpu, &task->cpus_allowed) ||
			    task_running(rq, task) || !rt_prio(task->prio) || !task_on_rq_queued(task)) {
				rq_double_unlock_balance(rq, lowest);
				return nullptr;
			}
		}
		if (lowest->rt.top_prio > task->prio)
			return lowest;
		rq_double_unlock_balance(rq, lowest);
	}
	return nullptr;
}

void push_all_cb(struct rq *rq) { rt_push_all(rq); }
void pull_cb(struct rq *rq) { rt_pull(rq); }

// The next overloaded CPU after the chain's last one that has something
// the source would take; none once the walk is back at the source.
int next_push_cpu(struct rq *src)
{
	struct rt_rq *q = &src->rt;
	int cpu;

	for (;;) {
		int prev = q->ipi_push_cpu;
		cpu = (int)cpumask_next(prev, &src->rd->rto_mask);
		if (prev < src->cpu) {
			if (cpu >= src->cpu)
				return (int)nr_cpu_ids;
		} else if ((unsigned int)cpu >= nr_cpu_ids) {
			cpu = (int)cpumask_first(&src->rd->rto_mask);
			if (cpu >= src->cpu)
				return (int)nr_cpu_ids;
		}
		q->ipi_push_cpu = cpu;
		if (cpu_rq((unsigned int)cpu)->rt.top_pushable_prio < q->top_prio)
			return cpu;
	}
}

void push_chain_start(struct rq *src)
{
	struct rt_rq *q = &src->rt;

	if (q->ipi_push_state & RT_PUSH_IPI_EXECUTING) {
		raw_spin_lock(&q->push_lock);
		if (q->ipi_push_state & RT_PUSH_IPI_EXECUTING) {
			q->ipi_push_state |= RT_PUSH_IPI_RESTART;
			raw_spin_unlock(&q->push_lock);
			return;
		}
		raw_spin_unlock(&q->push_lock);
	}
	q->ipi_push_cpu = src->cpu;
	int cpu = next_push_cpu(src);
	if ((unsigned int)cpu >= nr_cpu_ids)
		return;
	q->ipi_push_state = RT_PUSH_IPI_EXECUTING;
	irq_work_queue_on(&q->ipi_push_work, cpu);
}

} // namespace

extern "C" {

void rt_pushable_add(struct rq *rq, struct task_struct *p)
{
	plist_remove(&p->pushable_tasks, &rq->rt.pushable_list);
	plist_node_init(&p->pushable_tasks, p->prio);
	plist_insert(&p->pushable_tasks, &rq->rt.pushable_list);
	if (p->prio < rq->rt.top_pushable_prio)
		rq->rt.top_pushable_prio = p->prio;
}

void rt_pushable_remove(struct rq *rq, struct task_struct *p)
{
	plist_remove(&p->pushable_tasks, &rq->rt.pushable_list);
	if (has_pushable(rq))
		rq->rt.top_pushable_prio = plist_first(&rq->rt.pushable_list)->prio;
	else
		rq->rt.top_pushable_prio = MAX_RT_PRIO;
}

void rt_update_overload(struct rt_rq *q)
{
	struct rq *rq = q->rq;

	if (q->rt_nr_migratory && q->rt_nr_tasks > 1) {
		if (!q->overload_marked) {
			rt_mark_overload(rq);
			q->overload_marked = 1;
		}
	} else if (q->overload_marked) {
		rt_unmark_overload(rq);
		q->overload_marked = 0;
	}
}

void rt_queue_push(struct rq *rq)
{
	rq_queue_balance_callback(rq, &per_cpu(rt_push_cb, rq->cpu), push_all_cb);
}

void rt_queue_pull(struct rq *rq)
{
	rq_queue_balance_callback(rq, &per_cpu(rt_pull_cb, rq->cpu), pull_cb);
}

int rt_find_lowest_cpu(struct task_struct *t)
{
	cpumask_var_t lowest_mask = this_cpu_read(rt_lowest_mask);

	if (!lowest_mask || t->nr_cpus_allowed == 1)
		return -1;
	if (!cpupri_find_lowest(&task_rq(t)->rd->cpupri, t, lowest_mask))
		return -1;
	return sched_nearest_cpu_of((int)task_cpu(t), lowest_mask);
}

__no_lock_analysis int rt_push_one(struct rq *rq)
{
	if (!rq->rt.overload_marked)
		return 0;
	struct task_struct *next = first_pushable(rq);
	if (!next)
		return 0;
	int ret = 0;
retry:
	if (WARN_ON(next == rq->curr))
		return 0;
	// It outranks what runs here: this CPU reschedules instead.
	if (next->prio < rq->curr->prio) {
		rq_resched_curr(rq);
		return 0;
	}
	get_task_struct(next);
	struct rq *lowest = find_lock_lowest_rq(next, rq);
	if (!lowest) {
		struct task_struct *task = first_pushable(rq);
		if (task == next || !task)
			goto out;
		put_task_struct(next);
		next = task;
		goto retry;
	}
	sched_deactivate_task(rq, next, 0);
	sched_set_task_cpu(next, (unsigned int)lowest->cpu);
	sched_activate_task(lowest, next, 0);
	ret = 1;
	rq_resched_curr(lowest);
	rq_double_unlock_balance(rq, lowest);
out:
	put_task_struct(next);
	return ret;
}

void rt_push_all(struct rq *rq)
{
	while (rq->rt.overload_marked && rt_push_one(rq))
		;
}

__no_lock_analysis void rt_pull(struct rq *this_rq)
{
	int this_cpu = this_rq->cpu;
	bool resched = false;

	if (!atomic_read(&this_rq->rd->rto_count))
		return;
	__atomic_thread_fence(__ATOMIC_ACQUIRE);

	if (sched_feat(SF_RT_PUSH_IPI)) {
		push_chain_start(this_rq);
		return;
	}

	unsigned int cpu;
	for_each_cpu(cpu, &this_rq->rd->rto_mask) {
		if ((int)cpu == this_cpu)
			continue;
		struct rq *src = cpu_rq(cpu);
		// A hint read without its lock: nothing there this CPU wants.
		if (src->rt.top_pushable_prio >= this_rq->rt.top_prio)
			continue;
		rq_double_lock_balance(this_rq, src);
		struct task_struct *p = nullptr, *iter;
		plist_for_each_entry(iter, &src->rt.pushable_list, pushable_tasks) {
			if (!task_running(src, iter) && cpumask_test_cpu((unsigned int)this_cpu, &iter->cpus_allowed)) {
				p = iter;
				break;
			}
		}
		if (p && p->prio < this_rq->rt.top_prio) {
			WARN_ON(p == src->curr);
			WARN_ON(!task_on_rq_queued(p));
			// It will run on its own CPU soon enough.
			if (p->prio >= src->curr->prio) {
				sched_deactivate_task(src, p, 0);
				sched_set_task_cpu(p, (unsigned int)this_cpu);
				sched_activate_task(this_rq, p, 0);
				resched = true;
			}
		}
		rq_double_unlock_balance(this_rq, src);
	}
	if (resched)
		rq_resched_curr(this_rq);
}

// One step of a push chain, on the CPU it was handed to.
__no_lock_analysis void rt_push_ipi_work(struct irq_work *work)
{
	struct rt_rq *src_q = container_of(work, struct rt_rq, ipi_push_work);
	struct rq *src = src_q->rq;
	int this_cpu = (int)smp_processor_id();
	int cpu;

	BUG_ON(src_q->ipi_push_cpu != this_cpu);
	struct rq *rq = cpu_rq((unsigned int)this_cpu);
again:
	if (has_pushable(rq)) {
		raw_spin_lock(&rq->lock);
		if (rq->rt.overload_marked)
			rt_push_one(rq);
		raw_spin_unlock(&rq->lock);
	}
	raw_spin_lock(&src_q->push_lock);
	if (src_q->ipi_push_state & RT_PUSH_IPI_RESTART) {
		src_q->ipi_push_state &= ~RT_PUSH_IPI_RESTART;
		src_q->ipi_push_cpu = src->cpu;
	}
	cpu = next_push_cpu(src);
	if ((unsigned int)cpu >= nr_cpu_ids)
		src_q->ipi_push_state &= ~RT_PUSH_IPI_EXECUTING;
	raw_spin_unlock(&src_q->push_lock);
	if ((unsigned int)cpu >= nr_cpu_ids)
		return;
	if (cpu == this_cpu)
		goto again;
	irq_work_queue_on(&src_q->ipi_push_work, cpu);
}

int rt_select_cpu(struct task_struct *p, int cpu, int sd_flag, int wake_flags)
{
	if (sd_flag != SD_WAKE_BALANCE && sd_flag != SD_FORK_BALANCE)
		return cpu;
	struct rq *rq = cpu_rq((unsigned int)cpu);
	rcu_read_lock();
	struct task_struct *curr = READ_ONCE(rq->curr);
	// Placed elsewhere when what runs there cannot move or would not
	// yield to p.
	if (curr && rt_prio(curr->prio) && (curr->nr_cpus_allowed < 2 || curr->prio <= p->prio)) {
		int target = rt_find_lowest_cpu(p);
		if (target != -1 && p->prio < cpu_rq((unsigned int)target)->rt.top_prio)
			cpu = target;
	}
	rcu_read_unlock();
	return cpu;
}

void rt_task_woken(struct rq *rq, struct task_struct *p)
{
	struct task_struct *curr = rq->curr;

	if (!task_running(rq, p) && !need_resched_of(curr) && p->nr_cpus_allowed > 1 && rt_prio(curr->prio) &&
	    (curr->nr_cpus_allowed < 2 || curr->prio <= p->prio))
		rt_push_all(rq);
}

void rt_rq_online(struct rq *rq)
{
	if (rq->rt.overload_marked)
		rt_mark_overload(rq);
	rt_runtime_enable(rq);
	cpupri_update(&rq->rd->cpupri, rq->cpu, rq->rt.top_prio);
}

void rt_rq_offline(struct rq *rq)
{
	if (rq->rt.overload_marked)
		rt_unmark_overload(rq);
	rt_runtime_disable(rq);
	cpupri_update(&rq->rd->cpupri, rq->cpu, CPUPRI_INVALID);
}

// The search's scratch masks, once per CPU (SMP start-up).
void rt_balance_init(void)
{
	unsigned int cpu;

	for_each_possible_cpu(cpu)
		zalloc_cpumask_var_node(&per_cpu(rt_lowest_mask, cpu), GFP_KERNEL, cpu_to_node((int)cpu));
}

}
