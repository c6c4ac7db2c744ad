// CPU affinity and moving tasks between run queues: changing a task's
// allowed CPUs (moving it when its CPU is no longer allowed: a queued task
// directly, a running one by its CPU's stopper, which runs above it), the
// fall-back CPU of a task whose CPUs all went away, waiting until a task is
// off its CPU, and swapping two tasks between CPUs for NUMA balancing.
#include "sched.h"
#include "fair.h"
#include "deadline.h"
#include <zorva/stop_machine.h>
#include <zorva/cpuset.h>
#include <zorva/printk.h>
#include <zorva/topology.h>
#include <zorva/hrtimer.h>
#include <zorva/task.h>

namespace {

// A per-CPU kernel thread may use an online CPU that is not active yet (or
// any more); other tasks only active ones.
bool cpu_usable_for(const struct task_struct *p, int cpu)
{
	if (!cpumask_test_cpu((unsigned int)cpu, &p->cpus_allowed))
		return false;
	if (p->flags & TF_KTHREAD)
		return cpu_online((unsigned int)cpu);
	return cpu_active((unsigned int)cpu);
}

struct swap_arg {
	struct task_struct *src_task, *dst_task;
	int src_cpu, dst_cpu;
};

// Moves one task of a swap between two locked run queues.
void swap_one_task(struct task_struct *p, int cpu)
{
	if (task_on_rq_queued(p)) {
		struct rq *src = task_rq(p), *dst = cpu_rq((unsigned int)cpu);
		struct rq_lock_cookie srf, drf;
		rq_pin_lock(src, &srf);
		rq_pin_lock(dst, &drf);
		p->on_rq = TASK_ON_RQ_MIGRATING;
		sched_deactivate_task(src, p, 0);
		sched_set_task_cpu(p, (unsigned int)cpu);
		sched_activate_task(dst, p, 0);
		p->on_rq = TASK_ON_RQ_QUEUED;
		sched_check_preempt(dst, p, 0);
		rq_unpin_lock(dst, &drf);
		rq_unpin_lock(src, &srf);
	} else {
		p->wake_cpu = cpu;
	}
}

__no_lock_analysis int swap_tasks_stop_fn(void *data)
{
	auto *arg = static_cast<struct swap_arg *>(data);
	struct rq *src_rq = cpu_rq((unsigned int)arg->src_cpu), *dst_rq = cpu_rq((unsigned int)arg->dst_cpu);
	int ret = -EAGAIN;

	if (!cpu_active((unsigned int)arg->src_cpu) || !cpu_active((unsigned int)arg->dst_cpu))
		return -EAGAIN;
	struct task_struct *a = arg->src_task, *b = arg->dst_task;
	if (a > b)
		swap(a, b);
	raw_spin_lock(&a->pi_lock);
	raw_spin_lock_nested(&b->pi_lock, 1);
	rq_double_lock(src_rq, dst_rq);
	if (task_cpu(arg->dst_task) == (unsigned int)arg->dst_cpu &&
	    task_cpu(arg->src_task) == (unsigned int)arg->src_cpu &&
	    cpumask_test_cpu((unsigned int)arg->dst_cpu, &arg->src_task->cpus_allowed) &&
	    cpumask_test_cpu((unsigned int)arg->src_cpu, &arg->dst_task->cpus_allowed)) {
		swap_one_task(arg->src_task, arg->dst_cpu);
		swap_one_task(arg->dst_task, arg->src_cpu);
		ret = 0;
	}
	rq_double_unlock(src_rq, dst_rq);
	raw_spin_unlock(&b->pi_lock);
	raw_spin_unlock(&a->pi_lock);
	return ret;
}

} // namespace

extern "C" {

void sched_set_cpus_allowed_locked(struct task_struct *p, const struct cpumask *mask)
{
	struct rq *rq = task_rq(p);
	bool queued = task_on_rq_queued(p), running = task_current(rq, p);

	if (queued)
		p->sched_class->dequeue(rq, p, DEQUEUE_SAVE | DEQUEUE_NOCLOCK);
	if (running)
		p->sched_class->put_prev(rq, p);
	p->sched_class->set_cpus_allowed(p, mask);
	if (queued)
		p->sched_class->enqueue(rq, p, ENQUEUE_RESTORE | ENQUEUE_NOCLOCK);
	if (running)
		p->sched_class->set_curr(rq);
}

__no_lock_analysis struct rq *sched_move_queued_task(struct rq *rq, struct rq_lock_cookie *rf, struct task_struct *p,
                                                     int new_cpu)
{
	p->on_rq = TASK_ON_RQ_MIGRATING;
	sched_dequeue_task(rq, p, DEQUEUE_NOCLOCK);
	sched_set_task_cpu(p, (unsigned int)new_cpu);
	rq_unlock(rq, rf);

	rq = cpu_rq((unsigned int)new_cpu);
	rq_lock(rq, rf);
	BUG_ON((int)task_cpu(p) != new_cpu);
	sched_enqueue_task(rq, p, 0);
	p->on_rq = TASK_ON_RQ_QUEUED;
	sched_check_preempt(rq, p, 0);
	return rq;
}

struct rq *sched_migrate_queued_task(struct rq *rq, struct rq_lock_cookie *rf, struct task_struct *p, int dest)
{
	if (!cpu_usable_for(p, dest))
		return rq;
	rq_clock_update(rq);
	return sched_move_queued_task(rq, rf, p, dest);
}

// Runs on the stopper of the CPU the task was on: the task is not running
// there now (the stopper is), so it can be moved or redirected.
__no_lock_analysis int sched_migration_stop_fn(void *data)
{
	auto *arg = static_cast<struct migration_arg *>(data);
	struct task_struct *p = arg->task;
	struct rq *rq = this_rq();
	struct rq_lock_cookie rf;

	arch_local_irq_disable();
	// A task waiting on this CPU's wake list is placed before its mask is
	// enforced.
	sched_wake_list_drain();
	raw_spin_lock(&p->pi_lock);
	rq_lock(rq, &rf);
	if (task_rq(p) == rq) {
		if (task_on_rq_queued(p))
			rq = sched_migrate_queued_task(rq, &rf, p, arg->dest);
		else
			p->wake_cpu = arg->dest;
	}
	rq_unlock(rq, &rf);
	raw_spin_unlock(&p->pi_lock);
	arch_local_irq_enable();
	return 0;
}

__no_lock_analysis int sched_change_allowed_cpus(struct task_struct *p, const struct cpumask *new_mask, bool check)
{
	struct rq_lock_cookie rf;
	struct rq *rq = task_lock_rq(p, &rf);
	const struct cpumask *valid = (p->flags & TF_KTHREAD) ? cpu_online_mask : cpu_active_mask;
	int ret = 0;

	rq_clock_update(rq);
	if (check && (p->flags & TF_NO_SETAFFINITY)) {
		ret = -EINVAL;
		goto out;
	}
	if (cpumask_equal(&p->cpus_allowed, new_mask))
		goto out;
	if (!cpumask_intersects(new_mask, valid)) {
		ret = -EINVAL;
		goto out;
	}
	sched_set_cpus_allowed_locked(p, new_mask);
	// A kernel thread that may use inactive CPUs only is a per-CPU thread.
	if (p->flags & TF_KTHREAD)
		WARN_ON(cpumask_intersects(new_mask, cpu_online_mask) && !cpumask_intersects(new_mask, cpu_active_mask) &&
		        p->nr_cpus_allowed != 1);
	if (cpumask_test_cpu(task_cpu(p), new_mask))
		goto out;
	{
		int dest = (int)cpumask_next_and(-1, valid, new_mask);
		if (task_running(rq, p) || p->state == TASK_WAKING) {
			struct migration_arg arg = {p, dest};
			int cpu = cpu_of(rq);
			task_unlock_rq(rq, p, &rf);
			cpu_stop_run_one(cpu, sched_migration_stop_fn, &arg);
			return 0;
		}
		if (task_on_rq_queued(p))
			rq = sched_move_queued_task(rq, &rf, p, dest);
	}
out:
	task_unlock_rq(rq, p, &rf);
	return ret;
}

int set_cpus_allowed_ptr(struct task_struct *p, const struct cpumask *mask)
{
	if (!p)
		return -ESRCH;
	return sched_change_allowed_cpus(p, mask, false);
}

int select_fallback_rq(int cpu, struct task_struct *p)
{
	enum { STAGE_CPUSET, STAGE_POSSIBLE, STAGE_FAIL } stage = STAGE_CPUSET;
	int nid = cpu_to_node(cpu);
	unsigned int dest;

	// Preferably a CPU of the same node.
	if (nid != -1) {
		for_each_cpu(dest, cpumask_of_node(nid)) {
			if (cpu_active(dest) && cpumask_test_cpu(dest, &p->cpus_allowed))
				return (int)dest;
		}
	}
	for (;;) {
		for_each_cpu(dest, &p->cpus_allowed) {
			if (!(p->flags & TF_KTHREAD) && !cpu_active(dest))
				continue;
			if (!cpu_online(dest))
				continue;
			goto found;
		}
		switch (stage) {
		case STAGE_CPUSET:
			cpuset_cpus_allowed_fallback(p);
			stage = STAGE_POSSIBLE;
			break;
		case STAGE_POSSIBLE:
			sched_set_cpus_allowed_locked(p, cpu_possible_mask);
			stage = STAGE_FAIL;
			break;
		case STAGE_FAIL:
			BUG();
			break;
		}
	}
found:
	if (stage != STAGE_CPUSET && p->mm && printk_ratelimit())
		printk_defer_console("process %d (%s) no longer affine to cpu%d\n", p->pid, p->comm, cpu);
	return (int)dest;
}

unsigned long sched_wait_task_inactive(struct task_struct *p, long match_state)
{
	for (;;) {
		while (READ_ONCE(p->on_cpu)) {
			if (match_state && READ_ONCE(p->state) != match_state)
				return 0;
			cpu_relax();
		}
		unsigned long ncsw = 0;
		bool running, queued;
		{
			task_rq_guard g(p);
			running = READ_ONCE(p->on_cpu);
			queued = task_on_rq_queued(p);
			if (!match_state || p->state == match_state)
				ncsw = p->nr_voluntary_switches | (1UL << 63);
		}
		if (!ncsw)
			return 0;
		if (running) {
			cpu_relax();
			continue;
		}
		// Preempted but still runnable: give it a tick to get off.
		if (queued) {
			ktime_t to = (ktime_t)TICK_NSEC;
			set_current_state(TASK_UNINTERRUPTIBLE);
			schedule_hrtimeout(&to, HRTIMER_MODE_REL);
			continue;
		}
		return ncsw;
	}
}

int sched_move_task_to_cpu(struct task_struct *p, int cpu)
{
	int cur = (int)task_cpu(p);

	if (cur == cpu)
		return 0;
	if (!cpumask_test_cpu((unsigned int)cpu, &p->cpus_allowed))
		return -EINVAL;
	struct migration_arg arg = {p, cpu};
	return cpu_stop_run_one(cur, sched_migration_stop_fn, &arg);
}

int sched_swap_tasks(struct task_struct *cur, struct task_struct *p)
{
	struct swap_arg arg = {cur, p, (int)task_cpu(cur), (int)task_cpu(p)};

	if (arg.src_cpu == arg.dst_cpu)
		return -EINVAL;
	if (!cpu_active((unsigned int)arg.src_cpu) || !cpu_active((unsigned int)arg.dst_cpu))
		return -EINVAL;
	if (!cpumask_test_cpu((unsigned int)arg.dst_cpu, &cur->cpus_allowed) ||
	    !cpumask_test_cpu((unsigned int)arg.src_cpu, &p->cpus_allowed))
		return -EINVAL;
	return cpu_stop_run_pair((unsigned int)arg.dst_cpu, (unsigned int)arg.src_cpu, swap_tasks_stop_fn, &arg);
}

void sched_set_preferred_node(struct task_struct *p, int node)
{
	task_rq_guard g(p);
	bool queued = task_on_rq_queued(p), running = task_current(g.rq, p);

	if (queued)
		sched_dequeue_task(g.rq, p, DEQUEUE_SAVE);
	if (running)
		p->sched_class->put_prev(g.rq, p);
	p->numa_preferred_nid = node;
	if (queued)
		sched_enqueue_task(g.rq, p, ENQUEUE_RESTORE | ENQUEUE_NOCLOCK);
	if (running)
		p->sched_class->set_curr(g.rq);
}

int sched_cpuset_can_shrink(const struct cpumask *cur, const struct cpumask *trial)
{
	if (cpumask_empty(cur))
		return 1;
	return dl_cpuset_shrink_ok(cur, trial);
}

int sched_task_can_attach(struct task_struct *p, const struct cpumask *mask)
{
	if (p->flags & TF_NO_SETAFFINITY)
		return -EINVAL;
	if (dl_policy(p->policy) && !cpumask_intersects(&task_rq(p)->rd->span, mask))
		return dl_task_attach_check(p, mask);
	return 0;
}

}
