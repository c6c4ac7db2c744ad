// Moving deadline tasks between the CPUs of a root domain, approximating
// global earliest-deadline-first: a CPU with waiting deadline work pushes the
// earliest waiting task to a CPU whose current deadline is later (or that
// runs no deadline task), found through the deadline heap; a CPU about to run
// something later pulls earlier tasks from overloaded CPUs; a waking task is
// placed at once. A moved task takes its utilisation with it.
#include "deadline.h"
#include <zorva/task.h>
#include <zorva/topology.h>

namespace {

DEFINE_PER_CPU(struct sched_balance_cb, dl_push_cb);
DEFINE_PER_CPU(struct sched_balance_cb, dl_pull_cb);
DEFINE_PER_CPU(cpumask_var_t, dl_later_mask);

constexpr int DL_PUSH_TRIES = 3;

inline bool has_pushable(struct rq *rq) { return !RB_EMPTY_ROOT(&rq->dl.pushable_tree.root); }
inline struct task_struct *pushable_of(struct rb_tree_node *n)
{
	return rb_entry(n, struct task_struct, pushable_dl_tasks);
}

void dl_mark_overload(struct rq *rq)
{
	if (!rq->online)
		return;
	cpumask_set_cpu((unsigned int)rq->cpu, &rq->rd->dlo_mask);
	__atomic_thread_fence(__ATOMIC_RELEASE);
	atomic_inc(&rq->rd->dlo_count);
}

void dl_unmark_overload(struct rq *rq)
{
	if (!rq->online)
		return;
	atomic_dec(&rq->rd->dlo_count);
	cpumask_clear_cpu((unsigned int)rq->cpu, &rq->rd->dlo_mask);
}

struct task_struct *first_pushable(struct rq *rq)
{
	if (!has_pushable(rq))
		return nullptr;
	struct task_struct *p = pushable_of(rb_first_cached(&rq->dl.pushable_tree));
	BUG_ON(rq->cpu != (int)task_cpu(p));
	BUG_ON(task_current(rq, p));
	BUG_ON(p->nr_cpus_allowed <= 1);
	BUG_ON(!task_on_rq_queued(p));
	BUG_ON(!dl_task(p));
	return p;
}

int find_later_cpu(struct task_struct *t)
{
	cpumask_var_t later_mask = this_cpu_read(dl_later_mask);

	if (!later_mask || t->nr_cpus_allowed == 1)
		return -1;
	if (!cpudeadline_find_later(&task_rq(t)->rd->cpudl, t, later_mask))
		return -1;
	return sched_nearest_cpu_of((int)task_cpu(t), later_mask);
}

inline bool later_has_room(struct rq *later, struct task_struct *t)
{
	return !later->dl.dl_nr_running || dl_time_before(t->dl.deadline, later->dl.earliest_deadline);
}

__no_lock_analysis struct rq *find_lock_later_rq(struct task_struct *task, struct rq *rq)
{
	for (int tries = 0; tries < DL_PUSH_TRIES; tries++) {
		int cpu = find_later_cpu(task);
		if (cpu == -1 || cpu == rq->cpu)
			break;
		struct rq *later = cpu_rq((unsigned int)cpu);
		if (!later_has_room(later, task))
			return nullptr;
		if (rq_double_lock_balance(rq, later)) {
			if (task_rq(task) != rq || !cpumask_test_cpu((unsigned int)later->cpu, &task->cpus_allowed) ||
			    task_running(rq, task) || !dl_task(task) || !task_on_rq_queued(task)) {
				rq_double_unlock_balance(rq, later);
				return nullptr;
			}
		}
		if (later_has_room(later, task))
			return later;
		rq_double_unlock_balance(rq, later);
	}
	return nullptr;
}

// Moves a queued task from one locked run queue to another with its
// utilisation.
void move_queued(struct rq *from, struct rq *to, struct task_struct *p)
{
	sched_deactivate_task(from, p, 0);
	dl_sub_running_bw(&from->dl, p->dl.task_bw);
	dl_sub_this_bw(&from->dl, p->dl.task_bw);
	sched_set_task_cpu(p, (unsigned int)to->cpu);
	dl_add_this_bw(&to->dl, p->dl.task_bw);
	dl_add_running_bw(&to->dl, p->dl.task_bw);
	sched_activate_task(to, p, 0);
}

void push_all_cb(struct rq *rq) { dl_push_all(rq); }
void pull_cb(struct rq *rq) { dl_pull(rq); }

} // namespace

extern "C" {

void dl_update_overload(struct dl_rq *dl_rq)
{
	struct rq *rq = container_of(dl_rq, struct rq, dl);

	if (dl_rq->dl_nr_migratory && dl_rq->dl_nr_running > 1) {
		if (!dl_rq->overload_marked) {
			dl_mark_overload(rq);
			dl_rq->overload_marked = 1;
		}
	} else if (dl_rq->overload_marked) {
		dl_unmark_overload(rq);
		dl_rq->overload_marked = 0;
	}
}

void dl_pushable_insert(struct rq *rq, struct task_struct *p)
{
	struct dl_rq *dl_rq = &rq->dl;
	struct rb_tree_node **link = &dl_rq->pushable_tree.root.node, *parent = nullptr;
	bool leftmost = true;

	BUG_ON(!RB_EMPTY_NODE(&p->pushable_dl_tasks));
	while (*link) {
		parent = *link;
		struct task_struct *entry = pushable_of(parent);
		if (dl_time_before(p->dl.deadline, entry->dl.deadline)) {
			link = &parent->left;
		} else {
			link = &parent->right;
			leftmost = false;
		}
	}
	if (leftmost)
		dl_rq->earliest_pushable_deadline = p->dl.deadline;
	rb_link_node(&p->pushable_dl_tasks, parent, link);
	rb_insert_color_cached(&p->pushable_dl_tasks, &dl_rq->pushable_tree, leftmost);
}

void dl_pushable_remove(struct rq *rq, struct task_struct *p)
{
	struct dl_rq *dl_rq = &rq->dl;

	if (RB_EMPTY_NODE(&p->pushable_dl_tasks))
		return;
	if (rb_first_cached(&dl_rq->pushable_tree) == &p->pushable_dl_tasks) {
		struct rb_tree_node *next = rb_next(&p->pushable_dl_tasks);
		if (next)
			dl_rq->earliest_pushable_deadline = pushable_of(next)->dl.deadline;
	}
	rb_erase_cached(&p->pushable_dl_tasks, &dl_rq->pushable_tree);
	RB_CLEAR_NODE(&p->pushable_dl_tasks);
}

void dl_queue_push(struct rq *rq) { rq_queue_balance_callback(rq, &per_cpu(dl_push_cb, rq->cpu), push_all_cb); }
void dl_queue_pull(struct rq *rq) { rq_queue_balance_callback(rq, &per_cpu(dl_pull_cb, rq->cpu), pull_cb); }

__no_lock_analysis int dl_push_one(struct rq *rq)
{
	if (!rq->dl.overload_marked)
		return 0;
	struct task_struct *next = first_pushable(rq);
	if (!next)
		return 0;
	int ret = 0;
retry:
	if (WARN_ON(next == rq->curr))
		return 0;
	// It will preempt what runs here anyway.
	if (dl_task(rq->curr) && dl_time_before(next->dl.deadline, rq->curr->dl.deadline) &&
	    rq->curr->nr_cpus_allowed > 1) {
		rq_resched_curr(rq);
		return 0;
	}
	get_task_struct(next);
	struct rq *later = find_lock_later_rq(next, rq);
	if (!later) {
		struct task_struct *task = first_pushable(rq);
		if (task == next || !task)
			goto out;
		put_task_struct(next);
		next = task;
		goto retry;
	}
	move_queued(rq, later, next);
	ret = 1;
	rq_resched_curr(later);
	rq_double_unlock_balance(rq, later);
out:
	put_task_struct(next);
	return ret;
}

void dl_push_all(struct rq *rq)
{
	while (rq->dl.overload_marked && dl_push_one(rq))
		;
}

__no_lock_analysis void dl_pull(struct rq *this_rq)
{
	int this_cpu = this_rq->cpu;
	bool resched = false;
	u64 dmin = (u64)S64_MAX;

	if (!atomic_read(&this_rq->rd->dlo_count))
		return;
	__atomic_thread_fence(__ATOMIC_ACQUIRE);

	unsigned int cpu;
	for_each_cpu(cpu, &this_rq->rd->dlo_mask) {
		if ((int)cpu == this_cpu)
			continue;
		struct rq *src = cpu_rq(cpu);
		// A hint read without its lock: nothing earlier than what runs here.
		if (this_rq->dl.dl_nr_running &&
		    dl_time_before(this_rq->dl.earliest_deadline, src->dl.earliest_pushable_deadline))
			continue;
		rq_double_lock_balance(this_rq, src);
		if (src->dl.dl_nr_running <= 1)
			goto skip;
		{
			struct task_struct *p = nullptr;
			for (struct rb_tree_node *n = rb_first_cached(&src->dl.pushable_tree); n; n = rb_next(n)) {
				struct task_struct *iter = pushable_of(n);
				if (!task_running(src, iter) && cpumask_test_cpu((unsigned int)this_cpu, &iter->cpus_allowed)) {
					p = iter;
					break;
				}
			}
			if (p && dl_time_before(p->dl.deadline, dmin) &&
			    (!this_rq->dl.dl_nr_running || dl_time_before(p->dl.deadline, this_rq->dl.earliest_deadline))) {
				WARN_ON(p == src->curr);
				WARN_ON(!task_on_rq_queued(p));
				// It will preempt what runs on its own CPU soon.
				if (!dl_time_before(p->dl.deadline, src->curr->dl.deadline)) {
					move_queued(src, this_rq, p);
					dmin = p->dl.deadline;
					resched = true;
				}
			}
		}
skip:
		rq_double_unlock_balance(this_rq, src);
	}
	if (resched)
		rq_resched_curr(this_rq);
}

// The replenishment timer found the task's run queue offline: it continues
// on another CPU, whose locked run queue is returned (rq's lock released).
__no_lock_analysis struct rq *dl_offline_migrate(struct task_struct *p, struct rq *rq)
{
	struct rq *later = find_lock_later_rq(p, rq);

	if (!later) {
		unsigned int cpu = cpumask_next_and(-1, cpu_active_mask, &p->cpus_allowed);
		if (cpu >= nr_cpu_ids) {
			BUG_ON(dl_bandwidth_enabled());
			cpu = cpumask_first(cpu_active_mask);
		}
		later = cpu_rq(cpu);
		rq_double_lock_balance(rq, later);
	}
	// The throttled task's utilisation goes with it, or the dead CPU's
	// queue would keep it.
	dl_sub_running_bw(&rq->dl, p->dl.task_bw);
	dl_sub_this_bw(&rq->dl, p->dl.task_bw);
	sched_set_task_cpu(p, (unsigned int)later->cpu);
	dl_add_this_bw(&later->dl, p->dl.task_bw);
	dl_add_running_bw(&later->dl, p->dl.task_bw);
	rq_double_unlock_balance(later, rq);
	return later;
}

int dl_select_cpu(struct task_struct *p, int cpu, int sd_flag, int wake_flags)
{
	if (sd_flag != SD_WAKE_BALANCE)
		return cpu;
	struct rq *rq = cpu_rq((unsigned int)cpu);
	rcu_read_lock();
	struct task_struct *curr = READ_ONCE(rq->curr);
	if (curr && dl_task(curr) &&
	    (curr->nr_cpus_allowed < 2 || !dl_time_before(p->dl.deadline, curr->dl.deadline)) &&
	    p->nr_cpus_allowed > 1) {
		int target = find_later_cpu(p);
		if (target != -1 && later_has_room(cpu_rq((unsigned int)target), p))
			cpu = target;
	}
	rcu_read_unlock();
	return cpu;
}

// A waking task changes CPU (its old run queue not locked): what it counted
// there leaves; the wake-up enqueue adds it on the new CPU.
__no_lock_analysis void dl_migrate(struct task_struct *p)
{
	if (READ_ONCE(p->state) != TASK_WAKING)
		return;
	struct rq *rq = task_rq(p);
	raw_spin_lock(&rq->lock);
	if (p->dl.non_contending) {
		dl_sub_running_bw(&rq->dl, p->dl.task_bw);
		p->dl.non_contending = 0;
		dl_cancel_inactive_timer(p);
	}
	dl_sub_this_bw(&rq->dl, p->dl.task_bw);
	raw_spin_unlock(&rq->lock);
}

void dl_task_woken(struct rq *rq, struct task_struct *p)
{
	struct task_struct *curr = rq->curr;

	if (!task_running(rq, p) && !need_resched_of(curr) && p->nr_cpus_allowed > 1 && dl_task(curr) &&
	    (curr->nr_cpus_allowed < 2 || !dl_time_before(p->dl.deadline, curr->dl.deadline)))
		dl_push_all(rq);
}

void dl_rq_online(struct rq *rq)
{
	if (rq->dl.overload_marked)
		dl_mark_overload(rq);
	cpudeadline_mark_free(&rq->rd->cpudl, rq->cpu);
	if (rq->dl.dl_nr_running > 0)
		cpudeadline_update(&rq->rd->cpudl, rq->cpu, rq->dl.earliest_deadline);
}

void dl_rq_offline(struct rq *rq)
{
	if (rq->dl.overload_marked)
		dl_unmark_overload(rq);
	cpudeadline_remove(&rq->rd->cpudl, rq->cpu);
	cpudeadline_mark_busy(&rq->rd->cpudl, rq->cpu);
}

void dl_balance_init(void)
{
	unsigned int cpu;

	for_each_possible_cpu(cpu)
		zalloc_cpumask_var_node(&per_cpu(dl_later_mask, cpu), GFP_KERNEL, cpu_to_node((int)cpu));
}

}
