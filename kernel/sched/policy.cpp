// Policies and priorities: the system calls that set and read a thread's
// scheduling policy, priority, nice value and CPU affinity, and the kernel
// operations behind them. Every policy change ends in sched_apply_attr,
// which validates the request, applies the permission rules and admission
// control, and changes the task in place on its run queue. Also the nice
// value, priority inheritance's boost of a lock holder, and resetting every
// user real-time task to normal.
#include "sched.h"
#include "deadline.h"
#include "rt.h"
#include <zorva/uaccess.h>
#include <zorva/capability.h>
#include <zorva/security.h>
#include <zorva/cpuset.h>
#include <zorva/cred.h>
#include <zorva/pid.h>
#include <zorva/task.h>
#include <zorva/slab.h>
#include <zorva/rtmutex.h>

namespace {

// The policy argument that keeps the current policy.
constexpr int SETPARAM_POLICY = -1;
constexpr u32 SCHED_USER_SIZE_MAX = 65536;

bool valid_policy(int policy)
{
	return policy == SCHED_NORMAL || policy == SCHED_FIFO || policy == SCHED_RR || policy == SCHED_BATCH ||
	       policy == SCHED_IDLE || policy == SCHED_DEADLINE;
}

bool task_has_rt_policy(const struct task_struct *p) { return rt_policy(p->policy); }

int normal_prio_of(const struct task_struct *p)
{
	if (dl_policy(p->policy))
		return -1;
	if (rt_policy(p->policy))
		return MAX_RT_PRIO - 1 - (int)p->rt_priority;
	return p->static_prio;
}

// A priority lowered (numerically) by the top waiter of a lock p holds.
int rt_effective_prio(const struct task_struct *p, int prio)
{
	const struct task_struct *top = p->pi_top_task;
	return top && top->prio < prio ? top->prio : prio;
}

bool capable_nice(void) { return capable(CAP_SYS_NICE); }

bool nice_allowed_by_limit(const struct task_struct *p, long nice)
{
	return (unsigned long)(20 - nice) <= task_rlimit(p, RLIMIT_NICE);
}

void apply_params(struct task_struct *p, int policy, const struct sched_attr *attr)
{
	if (policy == SCHED_RR && p->policy != SCHED_RR)
		p->rt.slice_left = (u32)sched_rr_timeslice;
	p->policy = policy;
	if (dl_policy(policy))
		dl_set_params(p, attr);
	else if (fair_policy(policy))
		p->static_prio = NICE_TO_PRIO(attr->sched_nice);
	p->rt_priority = attr->sched_priority;
	p->normal_prio = normal_prio_of(p);
	sched_set_load_weight(p);
}

const struct sched_class_ops *class_of_prio(int prio)
{
	if (dl_prio(prio))
		return &sched_class_deadline;
	if (rt_prio(prio))
		return &sched_class_rt;
	return &sched_class_fair;
}

int do_sched_setscheduler(int pid, int policy, struct sched_param __user *param)
{
	struct sched_param lparam;

	if (!param || pid < 0)
		return -EINVAL;
	if (copy_from_user(&lparam, param, sizeof(lparam)))
		return -EFAULT;
	rcu_read_lock();
	struct task_struct *p = sched_find_task_by_pid(pid);
	int ret = p ? sched_set_policy_param(p, policy, &lparam, true) : -ESRCH;
	rcu_read_unlock();
	return ret;
}

// The walk of sched_normalize_rt_tasks.
void normalize_one(struct task_struct *p, void *data)
{
	if (p->flags & TF_KTHREAD)
		return;
	p->se.exec_start = 0;
	p->se.statistics.wait_start = 0;
	p->se.statistics.sleep_start = 0;
	p->se.statistics.block_start = 0;
	if (!dl_task(p) && !rt_prio(p->prio)) {
		if (task_nice(p) < 0)
			set_user_nice(p, 0);
		return;
	}
	struct sched_attr attr = {};
	attr.sched_policy = SCHED_NORMAL;
	sched_apply_attr(p, &attr, false, false);
}

struct rr_interval_record {
	s64 tv_sec;
	s64 tv_nsec;
};

} // namespace

extern "C" {

struct task_struct *sched_find_task_by_pid(int pid)
{
	return pid ? find_task_by_local_pid(pid) : current;
}

// Until credentials exist every task runs as the one user there is.
bool sched_same_owner(struct task_struct *p)
{
	const struct cred *cred = current_cred(), *pcred = task_cred(p);

	if (!cred || !pcred)
		return !cred && !pcred;
	return cred->euid == pcred->euid || cred->euid == pcred->uid;
}

int sched_attr_copy_in(struct sched_attr __user *uattr, struct sched_attr *attr)
{
	u32 size;

	if (!access_ok(uattr, SCHED_ATTR_SIZE_VER0))
		return -EFAULT;
	memset(attr, 0, sizeof(*attr));
	if (copy_from_user(&size, &uattr->size, sizeof(size)))
		return -EFAULT;
	if (size > SCHED_USER_SIZE_MAX)
		goto refused;
	if (!size)
		size = SCHED_ATTR_SIZE_VER0;
	if (size < SCHED_ATTR_SIZE_VER0)
		goto refused;
	// A larger record from a newer caller is taken only when what this
	// kernel does not know is zero.
	for (u32 off = SCHED_ATTR_SIZE_VER0; off < size; off++) {
		u8 byte;
		if (copy_from_user(&byte, (const u8 __user *)uattr + off, 1))
			return -EFAULT;
		if (byte)
			goto refused;
	}
	if (copy_from_user(attr, uattr, SCHED_ATTR_SIZE_VER0))
		return -EFAULT;
	if (attr->sched_nice < -20)
		attr->sched_nice = -20;
	if (attr->sched_nice > 19)
		attr->sched_nice = 19;
	return 0;

refused : {
	u32 known = SCHED_ATTR_SIZE_VER0;
	// A fault while reporting the size is ignored.
	(void)copy_to_user(&uattr->size, &known, sizeof(known));
	return -E2BIG;
}
}

__no_lock_analysis int sched_apply_attr(struct task_struct *p, const struct sched_attr *attr, bool user, bool pi)
{
	int newprio = dl_policy((int)attr->sched_policy) ? -1 : MAX_RT_PRIO - 1 - (int)attr->sched_priority;
	int oldpolicy = -1, policy = (int)attr->sched_policy;
	const struct sched_class_ops *prev_class;
	struct rq_lock_cookie rf;
	bool reset_on_fork;
	struct rq *rq;
	int oldprio;

	BUG_ON(pi && in_interrupt());
recheck:
	if (policy < 0) {
		reset_on_fork = p->sched_reset_on_fork;
		policy = oldpolicy = p->policy;
	} else {
		reset_on_fork = attr->sched_flags & SCHED_FLAG_RESET_ON_FORK;
		if (!valid_policy(policy))
			return -EINVAL;
	}
	if (attr->sched_flags & ~(u64)(SCHED_FLAG_RESET_ON_FORK | SCHED_FLAG_RECLAIM))
		return -EINVAL;
	if (attr->sched_priority > MAX_RT_PRIO - 1)
		return -EINVAL;
	if (dl_policy(policy) && !dl_params_valid(attr))
		return -EINVAL;
	if (rt_policy(policy) != (attr->sched_priority != 0))
		return -EINVAL;

	if (user && !capable_nice()) {
		if (fair_policy(policy) && attr->sched_nice < task_nice(p) &&
		    !nice_allowed_by_limit(p, attr->sched_nice))
			return -EPERM;
		if (rt_policy(policy)) {
			unsigned long rlim_rtprio = task_rlimit(p, RLIMIT_RTPRIO);
			if (policy != p->policy && !rlim_rtprio)
				return -EPERM;
			if (attr->sched_priority > p->rt_priority && attr->sched_priority > rlim_rtprio)
				return -EPERM;
		}
		if (dl_policy(policy))
			return -EPERM;
		if (idle_policy(p->policy) && !idle_policy(policy) && !nice_allowed_by_limit(p, task_nice(p)))
			return -EPERM;
		if (!sched_same_owner(p))
			return -EPERM;
		if (p->sched_reset_on_fork && !reset_on_fork)
			return -EPERM;
	}
	if (user) {
		int err = security_task_setscheduler(p);
		if (err)
			return err;
	}

	rq = task_lock_rq(p, &rf);
	rq_clock_update(rq);
	if (p == rq->stop) {
		task_unlock_rq(rq, p, &rf);
		return -EINVAL;
	}
	// Nothing changes but perhaps the reset-on-fork flag.
	if (policy == p->policy) {
		bool changed = (fair_policy(policy) && attr->sched_nice != task_nice(p)) ||
		               (rt_policy(policy) && attr->sched_priority != p->rt_priority) ||
		               (dl_policy(policy) && dl_params_changed(p, attr));
		if (!changed) {
			p->sched_reset_on_fork = reset_on_fork;
			task_unlock_rq(rq, p, &rf);
			return 0;
		}
	}
	if (user && rt_bandwidth_enabled()) {
		if (rt_policy(policy) && p->sched_task_group->rt_budget.runtime_ns == 0) {
			task_unlock_rq(rq, p, &rf);
			return -EPERM;
		}
		if (dl_policy(policy) && (!cpumask_subset(&rq->rd->span, &p->cpus_allowed) || rq->rd->dl_bw.bw == 0)) {
			task_unlock_rq(rq, p, &rf);
			return -EPERM;
		}
	}
	// Another change came first: start again from what it left.
	if (oldpolicy != -1 && oldpolicy != p->policy) {
		policy = oldpolicy = -1;
		task_unlock_rq(rq, p, &rf);
		goto recheck;
	}
	if ((dl_policy(policy) || dl_task(p)) && dl_admit(p, policy, attr)) {
		task_unlock_rq(rq, p, &rf);
		return -EBUSY;
	}

	p->sched_reset_on_fork = reset_on_fork;
	oldprio = p->prio;
	u32 queue_flags = DEQUEUE_SAVE | DEQUEUE_MOVE | DEQUEUE_NOCLOCK;
	// A boost that stays in force keeps the task where it is.
	if (pi && rt_effective_prio(p, newprio) == oldprio)
		queue_flags &= ~DEQUEUE_MOVE;

	bool queued = task_on_rq_queued(p), running = task_current(rq, p);
	if (queued)
		sched_dequeue_task(rq, p, queue_flags);
	if (running)
		p->sched_class->put_prev(rq, p);

	prev_class = p->sched_class;
	apply_params(p, policy, attr);
	p->prio = p->normal_prio;
	if (pi)
		p->prio = rt_effective_prio(p, p->prio);
	p->sched_class = class_of_prio(p->prio);

	if (queued) {
		// A task whose priority fell goes first among its new equals.
		if (oldprio < p->prio)
			queue_flags |= ENQUEUE_HEAD;
		sched_enqueue_task(rq, p, queue_flags);
	}
	if (running)
		p->sched_class->set_curr(rq);
	sched_class_change_notify(rq, p, prev_class, oldprio);

	preempt_disable();
	task_unlock_rq(rq, p, &rf);
	if (pi)
		rt_mutex_adjust_pi(p);
	if (rq->balance_callback)
		rq_run_balance_callbacks(rq);
	preempt_enable();
	return 0;
}

int sched_set_policy_param(struct task_struct *p, int policy, const struct sched_param *param, bool check)
{
	struct sched_attr attr = {};

	attr.sched_policy = (u32)policy;
	attr.sched_priority = (u32)param->sched_priority;
	attr.sched_nice = (s32)task_nice(p);
	if (policy != SETPARAM_POLICY && (policy & SCHED_RESET_ON_FORK)) {
		attr.sched_flags |= SCHED_FLAG_RESET_ON_FORK;
		attr.sched_policy = (u32)(policy & ~SCHED_RESET_ON_FORK);
	}
	return sched_apply_attr(p, &attr, check, true);
}

int sched_setscheduler(struct task_struct *p, int policy, const struct sched_param *param)
{
	return sched_set_policy_param(p, policy, param, true);
}

int sched_setscheduler_nocheck(struct task_struct *p, int policy, const struct sched_param *param)
{
	return sched_set_policy_param(p, policy, param, false);
}

int sched_setattr(struct task_struct *p, const struct sched_attr *attr)
{
	return sched_apply_attr(p, attr, true, true);
}

void set_user_nice(struct task_struct *p, long nice)
{
	if (task_nice(p) == nice || nice < -20 || nice > 19)
		return;

	struct rq_lock_cookie rf;
	struct rq *rq = task_lock_rq(p, &rf);
	rq_clock_update(rq);
	// A real-time or deadline task keeps it for when it becomes fair.
	if (dl_policy(p->policy) || rt_policy(p->policy)) {
		p->static_prio = NICE_TO_PRIO(nice);
		task_unlock_rq(rq, p, &rf);
		return;
	}
	bool queued = task_on_rq_queued(p), running = task_current(rq, p);
	if (queued)
		sched_dequeue_task(rq, p, DEQUEUE_SAVE | DEQUEUE_NOCLOCK);
	if (running)
		p->sched_class->put_prev(rq, p);

	p->static_prio = NICE_TO_PRIO(nice);
	sched_set_load_weight(p);
	int old_prio = p->prio;
	p->normal_prio = normal_prio_of(p);
	if (!rt_prio(p->prio))
		p->prio = p->normal_prio;
	int delta = p->prio - old_prio;

	if (queued) {
		sched_enqueue_task(rq, p, ENQUEUE_RESTORE | ENQUEUE_NOCLOCK);
		// Its priority rose, or it fell while the task runs.
		if (delta < 0 || (delta > 0 && task_running(rq, p)))
			rq_resched_curr(rq);
	}
	if (running)
		p->sched_class->set_curr(rq);
	task_unlock_rq(rq, p, &rf);
}

bool sched_may_nice(const struct task_struct *p, long nice)
{
	return nice_allowed_by_limit(p, nice) || capable_nice();
}

int task_prio_user(const struct task_struct *p) { return p->prio - MAX_RT_PRIO; }

// p's pi_lock is held by the priority-inheriting mutex code.
__no_lock_analysis void sched_set_pi_prio(struct task_struct *p, struct task_struct *pi_task)
{
	int prio = pi_task && pi_task->prio < p->normal_prio ? pi_task->prio : p->normal_prio;

	if (p->pi_top_task == pi_task && prio == p->prio && !dl_prio(prio))
		return;

	struct rq_lock_cookie rf;
	struct rq *rq = task_lock_rq_held(p, &rf);
	rq_clock_update(rq);
	p->pi_top_task = pi_task;
	if (prio == p->prio && !dl_prio(prio))
		goto out;
	if (p == rq->idle) {
		WARN_ON(p != rq->curr);
		goto out;
	}
	{
		int oldprio = p->prio;
		u32 queue_flags = DEQUEUE_SAVE | DEQUEUE_MOVE | DEQUEUE_NOCLOCK;
		if (oldprio == prio)
			queue_flags &= ~DEQUEUE_MOVE;
		const struct sched_class_ops *prev_class = p->sched_class;
		bool queued = task_on_rq_queued(p), running = task_current(rq, p);
		if (queued)
			sched_dequeue_task(rq, p, queue_flags);
		if (running)
			p->sched_class->put_prev(rq, p);

		if (dl_prio(prio)) {
			if (!dl_prio(p->normal_prio) ||
			    (pi_task && dl_time_before(pi_task->dl.deadline, p->dl.deadline))) {
				p->dl.boosted = 1;
				queue_flags |= ENQUEUE_REPLENISH;
			} else {
				p->dl.boosted = 0;
			}
			p->sched_class = &sched_class_deadline;
		} else if (rt_prio(prio)) {
			if (dl_prio(oldprio))
				p->dl.boosted = 0;
			if (oldprio < prio)
				queue_flags |= ENQUEUE_HEAD;
			p->sched_class = &sched_class_rt;
		} else {
			if (dl_prio(oldprio))
				p->dl.boosted = 0;
			if (rt_prio(oldprio))
				p->rt.watchdog_ticks = 0;
			p->sched_class = &sched_class_fair;
		}
		p->prio = prio;
		if (queued)
			sched_enqueue_task(rq, p, queue_flags);
		if (running)
			p->sched_class->set_curr(rq);
		sched_class_change_notify(rq, p, prev_class, oldprio);
	}
out:
	preempt_disable();
	rq_unpin_lock(rq, &rf);
	raw_spin_unlock(&rq->lock);
	if (rq->balance_callback)
		rq_run_balance_callbacks(rq);
	preempt_enable();
}

void sched_normalize_rt_tasks(void) { task_list_walk_threads(normalize_one, nullptr); }

int sched_set_task_affinity(int pid, const struct cpumask *in_mask)
{
	cpumask_var_t cpus_allowed = nullptr, new_mask = nullptr;
	int ret;

	rcu_read_lock();
	struct task_struct *p = sched_find_task_by_pid(pid);
	if (!p) {
		rcu_read_unlock();
		return -ESRCH;
	}
	get_task_struct(p);
	rcu_read_unlock();

	if (p->flags & TF_NO_SETAFFINITY) {
		ret = -EINVAL;
		goto out_put;
	}
	if (!alloc_cpumask_var(&cpus_allowed, GFP_KERNEL) || !alloc_cpumask_var(&new_mask, GFP_KERNEL)) {
		ret = -ENOMEM;
		goto out_free;
	}
	if (!sched_same_owner(p) && !capable_nice()) {
		ret = -EPERM;
		goto out_free;
	}
	ret = security_task_setscheduler(p);
	if (ret)
		goto out_free;

	cpuset_cpus_allowed(p, cpus_allowed);
	cpumask_and(new_mask, in_mask, cpus_allowed);
	if (dl_policy(p->policy) && dl_bandwidth_enabled()) {
		preempt_disable();
		if (!cpumask_subset(&task_rq(p)->rd->span, new_mask))
			ret = -EBUSY;
		preempt_enable();
		if (ret)
			goto out_free;
	}
	for (;;) {
		ret = sched_change_allowed_cpus(p, new_mask, true);
		if (ret)
			break;
		// The cpuset shrank meanwhile: its CPUs are what the task gets.
		cpuset_cpus_allowed(p, cpus_allowed);
		if (cpumask_subset(new_mask, cpus_allowed))
			break;
		cpumask_copy(new_mask, cpus_allowed);
	}
out_free:
	free_cpumask_var(new_mask);
	free_cpumask_var(cpus_allowed);
out_put:
	put_task_struct(p);
	return ret;
}

int sched_get_task_affinity(int pid, struct cpumask *mask)
{
	int ret;

	rcu_read_lock();
	struct task_struct *p = sched_find_task_by_pid(pid);
	if (!p) {
		ret = -ESRCH;
	} else {
		ret = security_task_getscheduler(p);
		if (!ret) {
			unsigned long flags;
			raw_spin_lock_irqsave(&p->pi_lock, flags);
			cpumask_and(mask, &p->cpus_allowed, cpu_active_mask);
			raw_spin_unlock_irqrestore(&p->pi_lock, flags);
		}
	}
	rcu_read_unlock();
	return ret;
}

// ---- The system calls -----------------------------------------------------------------

long sys_sched_setscheduler(int pid, int policy, struct sched_param __user *param)
{
	if (policy < 0)
		return -EINVAL;
	return do_sched_setscheduler(pid, policy, param);
}

long sys_sched_setparam(int pid, struct sched_param __user *param)
{
	return do_sched_setscheduler(pid, SETPARAM_POLICY, param);
}

long sys_sched_setattr(int pid, struct sched_attr __user *uattr, unsigned int flags)
{
	struct sched_attr attr;

	if (!uattr || pid < 0 || flags)
		return -EINVAL;
	int ret = sched_attr_copy_in(uattr, &attr);
	if (ret)
		return ret;
	if ((int)attr.sched_policy < 0)
		return -EINVAL;
	rcu_read_lock();
	struct task_struct *p = sched_find_task_by_pid(pid);
	ret = p ? sched_apply_attr(p, &attr, true, true) : -ESRCH;
	rcu_read_unlock();
	return ret;
}

long sys_sched_getscheduler(int pid)
{
	if (pid < 0)
		return -EINVAL;
	rcu_read_lock();
	struct task_struct *p = sched_find_task_by_pid(pid);
	long ret = -ESRCH;
	if (p) {
		ret = security_task_getscheduler(p);
		if (!ret)
			ret = p->policy | (p->sched_reset_on_fork ? SCHED_RESET_ON_FORK : 0);
	}
	rcu_read_unlock();
	return ret;
}

long sys_sched_getparam(int pid, struct sched_param __user *param)
{
	struct sched_param lp = {};

	if (!param || pid < 0)
		return -EINVAL;
	rcu_read_lock();
	struct task_struct *p = sched_find_task_by_pid(pid);
	int ret = p ? security_task_getscheduler(p) : -ESRCH;
	if (!ret && task_has_rt_policy(p))
		lp.sched_priority = (int)p->rt_priority;
	rcu_read_unlock();
	if (ret)
		return ret;
	return copy_to_user(param, &lp, sizeof(lp)) ? -EFAULT : 0;
}

long sys_sched_getattr(int pid, struct sched_attr __user *uattr, unsigned int size, unsigned int flags)
{
	struct sched_attr attr = {};

	if (!uattr || pid < 0 || size > SCHED_USER_SIZE_MAX || size < SCHED_ATTR_SIZE_VER0 || flags)
		return -EINVAL;
	rcu_read_lock();
	struct task_struct *p = sched_find_task_by_pid(pid);
	int ret = p ? security_task_getscheduler(p) : -ESRCH;
	if (!ret) {
		attr.size = SCHED_ATTR_SIZE_VER0;
		attr.sched_policy = (u32)p->policy;
		if (p->sched_reset_on_fork)
			attr.sched_flags |= SCHED_FLAG_RESET_ON_FORK;
		if (dl_policy(p->policy))
			dl_get_params(p, &attr);
		else if (rt_policy(p->policy))
			attr.sched_priority = p->rt_priority;
		else
			attr.sched_nice = (s32)task_nice(p);
	}
	rcu_read_unlock();
	if (ret)
		return ret;
	if (!access_ok(uattr, size) || copy_to_user(uattr, &attr, SCHED_ATTR_SIZE_VER0))
		return -EFAULT;
	return 0;
}

long sys_sched_setaffinity(int pid, unsigned int len, unsigned long __user *user_mask)
{
	cpumask_var_t new_mask;

	if (!alloc_cpumask_var(&new_mask, GFP_KERNEL))
		return -ENOMEM;
	// A shorter mask leaves the rest of the kernel's empty; a longer one's
	// excess is ignored.
	size_t n = len;
	if (n < cpumask_size())
		cpumask_clear(new_mask);
	else
		n = cpumask_size();
	long ret = copy_from_user(new_mask, user_mask, n) ? -EFAULT : sched_set_task_affinity(pid, new_mask);
	free_cpumask_var(new_mask);
	return ret;
}

long sys_sched_getaffinity(int pid, unsigned int len, unsigned long __user *user_mask)
{
	cpumask_var_t mask;

	if ((unsigned long)len * 8 < nr_cpu_ids || (len & (sizeof(u64) - 1)))
		return -EINVAL;
	if (!alloc_cpumask_var(&mask, GFP_KERNEL))
		return -ENOMEM;
	long ret = sched_get_task_affinity(pid, mask);
	if (!ret) {
		size_t n = min((size_t)len, cpumask_size());
		ret = copy_to_user(user_mask, mask, n) ? -EFAULT : (long)n;
	}
	free_cpumask_var(mask);
	return ret;
}

long sys_sched_get_priority_max(int policy)
{
	if (rt_policy(policy))
		return MAX_RT_PRIO - 1;
	if (fair_policy(policy) || idle_policy(policy) || dl_policy(policy))
		return 0;
	return -EINVAL;
}

long sys_sched_get_priority_min(int policy)
{
	if (rt_policy(policy))
		return 1;
	if (fair_policy(policy) || idle_policy(policy) || dl_policy(policy))
		return 0;
	return -EINVAL;
}

long sys_sched_rr_get_interval(int pid, void __user *interval)
{
	if (pid < 0)
		return -EINVAL;
	unsigned int slice = 0;
	rcu_read_lock();
	struct task_struct *p = sched_find_task_by_pid(pid);
	int ret = p ? security_task_getscheduler(p) : -ESRCH;
	if (!ret) {
		struct rq_lock_cookie rf;
		struct rq *rq = task_lock_rq(p, &rf);
		if (p->sched_class->rr_interval)
			slice = p->sched_class->rr_interval(rq, p);
		task_unlock_rq(rq, p, &rf);
	}
	rcu_read_unlock();
	if (ret)
		return ret;
	u64 ns = (u64)slice * TICK_NSEC;
	struct rr_interval_record t = {(s64)(ns / 1000000000), (s64)(ns % 1000000000)};
	return copy_to_user(interval, &t, sizeof(t)) ? -EFAULT : 0;
}

}
