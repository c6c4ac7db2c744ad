// Fair load balancing: a CPU pulls fair tasks to itself along its domain
// hierarchy, periodically from the scheduler softirq, when it is about to
// go idle, and for tickless idle CPUs. For each domain it gathers the load
// of each group, lets the verdict (lb_math.cpp) pick the busiest group and
// the amount to move, picks the busiest queue there, detaches tasks under
// that queue's lock and attaches them under its own; when only a running
// task could be moved, the busiest CPU's stopper is asked to push it.
#include "fair_lb.h"
#include <zorva/jiffies.h>
#include <zorva/stop_machine.h>
#include <zorva/cpuhotplug.h>
#include <zorva/spinlock.h>
#include <zorva/irqflags.h>

extern "C" {
// Most tasks examined per balance attempt.
unsigned int sysctl_sched_nr_migrate = 32;
// Cap on balance intervals (jiffies): 100 ms per 10 online CPUs.
unsigned long max_load_balance_interval = HZ / 10;
}

namespace {

// The balance-interval doubling of an all-pinned failure stops here (ms).
constexpr unsigned int MAX_PINNED_INTERVAL = 512;

DEFINE_PER_CPU(struct cpumask, load_balance_mask);
// Serialises the balancing of SD_SERIAL domains.
DEFINE_SPINLOCK(balancing);

unsigned int load_index(struct sched_domain *sd, enum cpu_idle_type idle)
{
	if (idle == CPU_NOT_IDLE)
		return sd->busy_idx;
	if (idle == CPU_NEWLY_IDLE)
		return sd->newidle_idx;
	return sd->idle_idx;
}

// The CPU's capacity is reduced by real-time work or interrupts.
bool capacity_reduced(struct rq *rq, struct sched_domain *sd)
{
	return rq->cpu_capacity * sd->imbalance_pct < rq->cpu_capacity_orig * 100;
}

unsigned long cpu_avg_load_per_task(int cpu)
{
	struct rq *rq = cpu_rq((unsigned int)cpu);
	unsigned long nr = READ_ONCE(rq->cfs.hier_nr_running);

	return nr ? cfs_weighted_cpuload(rq) / nr : 0;
}

void update_sg_lb_stats(struct lb_env *env, struct sched_group *group, int load_idx, bool local,
                        struct lb_group_stats *sgs, bool *overload)
{
	memset(sgs, 0, sizeof(*sgs));
	unsigned int i;
	for_each_cpu_and(i, sched_group_span(group), env->cpus) {
		struct rq *rq = cpu_rq(i);
		sgs->group_load += local ? cfs_target_load((int)i, load_idx) : cfs_source_load((int)i, load_idx);
		sgs->group_util += cfs_cpu_util((int)i);
		sgs->sum_nr_running += rq->cfs.hier_nr_running;
		unsigned int nr_running = rq->nr_running;
		if (nr_running > 1)
			*overload = true;
		sgs->sum_weighted_load += cfs_weighted_cpuload(rq);
		if (!nr_running && sched_cpu_is_idle((int)i))
			sgs->idle_cpus++;
	}
	sgs->group_capacity = group->capacity_record->capacity;
	sgs->avg_load = sgs->group_load * SCHED_CAPACITY_SCALE / sgs->group_capacity;
	if (sgs->sum_nr_running)
		sgs->load_per_task = sgs->sum_weighted_load / sgs->sum_nr_running;
	sgs->group_weight = group->weight;
	sgs->group_no_capacity = cfs_group_is_overloaded(env, sgs);
	if (sgs->group_no_capacity)
		sgs->group_type = GROUP_OVERLOADED;
	else if (group->capacity_record->imbalanced)
		sgs->group_type = GROUP_IMBALANCED;
	else
		sgs->group_type = GROUP_OTHER;
}

bool pick_busiest(struct lb_env *env, struct lb_domain_stats *sds, struct sched_group *sg,
                  struct lb_group_stats *sgs)
{
	struct lb_group_stats *busiest = &sds->busiest_stat;

	if (sgs->group_type > busiest->group_type)
		return true;
	if (sgs->group_type < busiest->group_type)
		return false;
	if (sgs->avg_load <= busiest->avg_load)
		return false;
	// A group of bigger CPUs that still has room is left alone.
	if ((env->sd->flags & SD_ASYM_CAPACITY) && sgs->sum_nr_running <= sgs->group_weight && sds->local &&
	    sds->local->capacity_record->min_capacity * CAPACITY_MARGIN <
	        sg->capacity_record->min_capacity * SCHED_CAPACITY_SCALE)
		return false;
	if (!(env->sd->flags & SD_ASYM_PACK) || env->idle == CPU_NOT_IDLE)
		return true;
	if (sgs->sum_nr_running && cfs_asym_priority(env->dst_cpu) > cfs_asym_priority(sg->preferred_cpu)) {
		if (!sds->busiest)
			return true;
		if (cfs_asym_priority(sds->busiest->preferred_cpu) > cfs_asym_priority(sg->preferred_cpu))
			return true;
	}
	return false;
}

enum fbq_type classify_running(unsigned int nr_running, unsigned int numa, unsigned int preferred)
{
	if (nr_running > numa)
		return FBQ_REGULAR;
	if (nr_running > preferred)
		return FBQ_REMOTE;
	return FBQ_ALL;
}

void update_sd_lb_stats(struct lb_env *env, struct lb_domain_stats *sds)
{
	struct sched_domain *child = env->sd->child;
	struct sched_group *sg = env->sd->groups;
	struct lb_group_stats *local = &sds->local_stat, tmp;
	int load_idx = (int)load_index(env->sd, env->idle);
	bool prefer_sibling = child && (child->flags & SD_SIBLING_FIRST);
	bool overload = false;

	do {
		bool local_group = cpumask_test_cpu((unsigned int)env->dst_cpu, sched_group_span(sg));
		struct lb_group_stats *sgs = local_group ? local : &tmp;
		if (local_group) {
			sds->local = sg;
			if (env->idle != CPU_NEWLY_IDLE || time_after_eq(jiffies, sg->capacity_record->update_at))
				cfs_update_group_capacity(env->sd, env->dst_cpu);
		}
		update_sg_lb_stats(env, sg, load_idx, local_group, sgs, &overload);
		if (!local_group) {
			// Spread to sibling groups first: a group with two more
			// tasks than a local group with room counts as overloaded.
			if (prefer_sibling && sds->local && cfs_group_has_capacity(env, local) &&
			    sgs->sum_nr_running > local->sum_nr_running + 1) {
				sgs->group_no_capacity = 1;
				sgs->group_type = GROUP_OVERLOADED;
			}
			if (pick_busiest(env, sds, sg, sgs)) {
				sds->busiest = sg;
				sds->busiest_stat = *sgs;
			}
		}
		sds->total_load += sgs->group_load;
		sds->total_capacity += sgs->group_capacity;
		sg = sg->next;
	} while (sg != env->sd->groups);

	if (env->sd->flags & SD_NUMA_LEVEL)
		env->fbq_type = classify_running(sds->busiest_stat.sum_nr_running, sds->busiest_stat.nr_numa_running,
		                                 sds->busiest_stat.nr_preferred_running);
	if (!env->sd->parent && READ_ONCE(env->dst_rq->rd->overload) != overload)
		WRITE_ONCE(env->dst_rq->rd->overload, overload);
}

struct sched_group *find_busiest_group(struct lb_env *env)
{
	struct lb_domain_stats sds = {};

	update_sd_lb_stats(env, &sds);
	sds.dst_load_per_task = cpu_avg_load_per_task(env->dst_cpu);
	return cfs_lb_decide(env, &sds) ? sds.busiest : nullptr;
}

struct rq *find_busiest_queue(struct lb_env *env, struct sched_group *group)
{
	struct rq *busiest = nullptr;
	unsigned long busiest_load = 0, busiest_capacity = 1;
	unsigned int i;

	for_each_cpu_and(i, sched_group_span(group), env->cpus) {
		struct rq *rq = cpu_rq(i);
		// No NUMA counters are kept yet: every queue is of the regular
		// class when it runs anything.
		if (classify_running(rq->nr_running, 0, 0) > env->fbq_type)
			continue;
		unsigned long capacity = cfs_capacity_of((int)i);
		unsigned long wl = cfs_weighted_cpuload(rq);
		// One task heavier than the imbalance stays unless its CPU lost
		// capacity.
		if (rq->nr_running == 1 && wl > (unsigned long)env->imbalance && !capacity_reduced(rq, env->sd))
			continue;
		if (wl * busiest_capacity > busiest_load * capacity) {
			busiest_load = wl;
			busiest_capacity = capacity;
			busiest = rq;
		}
	}
	return busiest;
}

bool task_hot(struct task_struct *p, struct lb_env *env)
{
	if (p->sched_class != &sched_class_fair || p->policy == SCHED_IDLE)
		return false;
	struct cfs_rq *cfs_rq = cfs_rq_of(&p->se);
	if (sched_feat(SF_CACHE_HOT_BUDDY) && env->dst_rq->nr_running &&
	    (&p->se == cfs_rq->next_buddy || &p->se == cfs_rq->last_buddy))
		return true;
	if (sysctl_sched_migration_cost == (unsigned int)-1)
		return true;
	if (sysctl_sched_migration_cost == 0)
		return false;
	s64 delta = (s64)(rq_clock_task(env->src_rq) - p->se.exec_start);
	return delta < (s64)sysctl_sched_migration_cost;
}

void detach_task(struct task_struct *p, struct lb_env *env)
{
	p->on_rq = TASK_ON_RQ_MIGRATING;
	sched_deactivate_task(env->src_rq, p, DEQUEUE_NOCLOCK);
	sched_set_task_cpu(p, (unsigned int)env->dst_cpu);
}

int detach_tasks(struct lb_env *env)
{
	struct list_head *tasks = &env->src_rq->cfs_tasks;
	int detached = 0;

	if (env->imbalance <= 0)
		return 0;
	while (!list_empty(tasks)) {
		if (env->idle != CPU_NOT_IDLE && env->src_rq->nr_running <= 1)
			break;
		struct task_struct *p = list_first_entry(tasks, struct task_struct, se.cfs_tasks_link);
		env->loop++;
		if (env->loop > env->loop_max)
			break;
		if (env->loop > env->loop_break) {
			env->loop_break += SCHED_NR_MIGRATE_BREAK;
			env->flags |= LBF_NEED_BREAK;
			break;
		}
		unsigned long load;
		if (!cfs_can_migrate(p, env))
			goto next;
		load = (unsigned long)avg_task_hier_load(p);
		if (sched_feat(SF_LB_MIN) && load < 16 && !env->sd->balance_failures)
			goto next;
		if (load / 2 > (unsigned long)env->imbalance)
			goto next;
		detach_task(p, env);
		list_add(&p->se.cfs_tasks_link, &env->tasks);
		detached++;
		env->imbalance -= (long)load;
		if (env->imbalance <= 0)
			break;
		continue;
next:
		list_move_tail(&p->se.cfs_tasks_link, tasks);
	}
	if (READ_ONCE(sched_schedstats))
		env->sd->balance_gained[env->idle] += (unsigned int)detached;
	return detached;
}

void attach_tasks(struct lb_env *env)
{
	struct rq_lock_cookie rf;

	rq_lock(env->dst_rq, &rf);
	rq_clock_update(env->dst_rq);
	while (!list_empty(&env->tasks)) {
		struct task_struct *p = list_first_entry(&env->tasks, struct task_struct, se.cfs_tasks_link);
		list_del_init(&p->se.cfs_tasks_link);
		cfs_attach_task(env->dst_rq, p);
	}
	rq_unlock(env->dst_rq, &rf);
}

bool should_we_balance(struct lb_env *env)
{
	struct sched_group *sg = env->sd->groups;

	if (!cpumask_test_cpu((unsigned int)env->dst_cpu, env->cpus))
		return false;
	if (env->idle == CPU_NEWLY_IDLE)
		return true;
	// The first idle CPU of the local group balances for it, else the
	// group's balance CPU.
	int balance_cpu = -1;
	unsigned int cpu;
	for_each_cpu_and(cpu, group_balance_mask(sg), env->cpus) {
		if (!sched_cpu_is_idle((int)cpu))
			continue;
		balance_cpu = (int)cpu;
		break;
	}
	if (balance_cpu == -1)
		balance_cpu = sched_group_balance_cpu(sg);
	return balance_cpu == env->dst_cpu;
}

bool need_active_balance(struct lb_env *env)
{
	struct sched_domain *sd = env->sd;

	if (env->idle == CPU_NEWLY_IDLE && (sd->flags & SD_ASYM_PACK) &&
	    cfs_asym_priority(env->dst_cpu) > cfs_asym_priority(env->src_cpu))
		return true;
	// One fair task on a CPU that lost much capacity: a CPU with more
	// takes it.
	if (env->idle != CPU_NOT_IDLE && env->src_rq->cfs.hier_nr_running == 1 && capacity_reduced(env->src_rq, sd) &&
	    cfs_capacity_of(env->src_cpu) * sd->imbalance_pct < cfs_capacity_of(env->dst_cpu) * 100)
		return true;
	return sd->balance_failures > sd->cache_nice_tries + 2;
}

void update_next_balance(struct sched_domain *sd, unsigned long *next_balance)
{
	unsigned long next = sd->balanced_at + cfs_balance_interval_jiffies(sd, 0);

	if (time_after(*next_balance, next))
		*next_balance = next;
}

} // namespace

extern "C" {

unsigned long cfs_weighted_cpuload(struct rq *rq) { return (unsigned long)READ_ONCE(rq->cfs.runnable_load_avg); }

unsigned long cfs_source_load(int cpu, int type)
{
	struct rq *rq = cpu_rq((unsigned int)cpu);
	unsigned long total = cfs_weighted_cpuload(rq);

	if (type == 0 || !sched_feat(SF_LB_BIAS))
		return total;
	return min(rq->cpu_load[type - 1], total);
}

unsigned long cfs_target_load(int cpu, int type)
{
	struct rq *rq = cpu_rq((unsigned int)cpu);
	unsigned long total = cfs_weighted_cpuload(rq);

	if (type == 0 || !sched_feat(SF_LB_BIAS))
		return total;
	return max(rq->cpu_load[type - 1], total);
}

unsigned long cfs_capacity_of(int cpu) { return cpu_rq((unsigned int)cpu)->cpu_capacity; }
unsigned long cfs_capacity_orig_of(int cpu) { return cpu_rq((unsigned int)cpu)->cpu_capacity_orig; }

unsigned long cfs_cpu_util(int cpu)
{
	unsigned long util = (unsigned long)READ_ONCE(cpu_rq((unsigned int)cpu)->cfs.avg.util_avg);
	return min(util, cfs_capacity_orig_of(cpu));
}

unsigned long cfs_balance_interval_jiffies(struct sched_domain *sd, int cpu_busy)
{
	unsigned long interval = sd->balance_period;

	if (cpu_busy)
		interval *= sd->busy_factor;
	interval = msecs_to_jiffies((unsigned int)interval);
	return clamp(interval, 1UL, max_load_balance_interval);
}

bool cfs_can_migrate(struct task_struct *p, struct lb_env *env)
{
	struct task_group *tg = p->sched_task_group;

	if (cfs_throttled_hierarchy(tg->cfs_rq[env->src_cpu]) || cfs_throttled_hierarchy(tg->cfs_rq[env->dst_cpu]))
		return false;
	if (!cpumask_test_cpu((unsigned int)env->dst_cpu, &p->cpus_allowed)) {
		if (READ_ONCE(sched_schedstats))
			p->se.statistics.nr_failed_migrations_affine++;
		env->flags |= LBF_SOME_PINNED;
		if (env->idle == CPU_NEWLY_IDLE || (env->flags & LBF_DST_PINNED))
			return false;
		// Another CPU of the destination group may take it.
		unsigned int cpu;
		for_each_cpu_and(cpu, env->dst_grpmask, env->cpus) {
			if (cpumask_test_cpu(cpu, &p->cpus_allowed)) {
				env->flags |= LBF_DST_PINNED;
				env->new_dst_cpu = (int)cpu;
				break;
			}
		}
		return false;
	}
	env->flags &= ~LBF_ALL_PINNED;
	if (task_running(env->src_rq, p)) {
		if (READ_ONCE(sched_schedstats))
			p->se.statistics.nr_failed_migrations_running++;
		return false;
	}
	// Without NUMA balancing there is no locality opinion.
	bool hot = task_hot(p, env);
	if (!hot || env->sd->balance_failures > env->sd->cache_nice_tries) {
		if (hot && READ_ONCE(sched_schedstats)) {
			env->sd->balance_hot_gained[env->idle]++;
			p->se.statistics.nr_forced_migrations++;
		}
		return true;
	}
	if (READ_ONCE(sched_schedstats))
		p->se.statistics.nr_failed_migrations_hot++;
	return false;
}

void cfs_attach_task(struct rq *rq, struct task_struct *p)
{
	BUG_ON(task_rq(p) != rq);
	sched_activate_task(rq, p, ENQUEUE_NOCLOCK);
	p->on_rq = TASK_ON_RQ_QUEUED;
	sched_check_preempt(rq, p, 0);
}

__no_lock_analysis int cfs_load_balance(int this_cpu, struct rq *this_rq, struct sched_domain *sd,
                                        enum cpu_idle_type idle, int *continue_balancing)
{
	struct cpumask *cpus = this_cpu_ptr(&load_balance_mask);
	struct lb_env env = {};
	int ld_moved = 0, active_balance = 0;
	struct rq *busiest;
	struct sched_group *group;

	env.sd = sd;
	env.dst_cpu = this_cpu;
	env.dst_rq = this_rq;
	env.dst_grpmask = sched_group_span(sd->groups);
	env.idle = idle;
	env.loop_break = SCHED_NR_MIGRATE_BREAK;
	env.cpus = cpus;
	env.fbq_type = FBQ_ALL;
	INIT_LIST_HEAD(&env.tasks);
	cpumask_and(cpus, sched_domain_span(sd), cpu_active_mask);
	if (READ_ONCE(sched_schedstats))
		sd->balance_calls[idle]++;

redo:
	if (!should_we_balance(&env)) {
		*continue_balancing = 0;
		goto out_balanced;
	}
	group = find_busiest_group(&env);
	if (!group) {
		if (READ_ONCE(sched_schedstats))
			sd->balance_no_busy_group[idle]++;
		goto out_balanced;
	}
	busiest = find_busiest_queue(&env, group);
	if (!busiest) {
		if (READ_ONCE(sched_schedstats))
			sd->balance_no_busy_queue[idle]++;
		goto out_balanced;
	}
	BUG_ON(busiest == env.dst_rq);
	if (READ_ONCE(sched_schedstats))
		sd->balance_imbalance[idle] += (unsigned int)env.imbalance;
	env.src_cpu = busiest->cpu;
	env.src_rq = busiest;

	if (busiest->nr_running > 1) {
		env.flags |= LBF_ALL_PINNED;
		env.loop_max = min(sysctl_sched_nr_migrate, busiest->nr_running);
more_balance: {
		struct rq_lock_cookie rf;
		rq_lock_irqsave(busiest, &rf);
		rq_clock_update(busiest);
		int cur = detach_tasks(&env);
		rq_unlock(busiest, &rf);
		if (cur) {
			attach_tasks(&env);
			ld_moved += cur;
		}
		local_irq_restore(rf.flags);
	}
		if (env.flags & LBF_NEED_BREAK) {
			env.flags &= ~LBF_NEED_BREAK;
			goto more_balance;
		}
		// The tasks are pinned away from this CPU but another CPU of
		// its group may take them.
		if ((env.flags & LBF_DST_PINNED) && env.imbalance > 0) {
			cpumask_clear_cpu((unsigned int)env.dst_cpu, env.cpus);
			env.dst_rq = cpu_rq((unsigned int)env.new_dst_cpu);
			env.dst_cpu = env.new_dst_cpu;
			env.flags &= ~LBF_DST_PINNED;
			env.loop = 0;
			env.loop_break = SCHED_NR_MIGRATE_BREAK;
			goto more_balance;
		}
		if (sd->parent && (env.flags & LBF_SOME_PINNED) && env.imbalance > 0)
			sd->parent->groups->capacity_record->imbalanced = 1;
		if (env.flags & LBF_ALL_PINNED) {
			cpumask_clear_cpu((unsigned int)busiest->cpu, cpus);
			if (!cpumask_subset(cpus, env.dst_grpmask)) {
				env.loop = 0;
				env.loop_break = SCHED_NR_MIGRATE_BREAK;
				goto redo;
			}
			goto out_all_pinned;
		}
	}

	if (!ld_moved) {
		if (READ_ONCE(sched_schedstats))
			sd->balance_failed[idle]++;
		if (idle != CPU_NEWLY_IDLE)
			sd->balance_failures++;
		if (need_active_balance(&env)) {
			unsigned long flags;
			raw_spin_lock_irqsave(&busiest->lock, flags);
			if (!cpumask_test_cpu((unsigned int)this_cpu, &busiest->curr->cpus_allowed)) {
				raw_spin_unlock_irqrestore(&busiest->lock, flags);
				env.flags |= LBF_ALL_PINNED;
				goto out_one_pinned;
			}
			if (!busiest->active_balance) {
				busiest->active_balance = 1;
				busiest->push_cpu = this_cpu;
				active_balance = 1;
			}
			raw_spin_unlock_irqrestore(&busiest->lock, flags);
			if (active_balance)
				cpu_stop_run_one_nowait(busiest->cpu, cfs_active_balance_stop, busiest,
				                        &busiest->active_balance_work);
			sd->balance_failures = sd->cache_nice_tries + 1;
		}
	} else {
		sd->balance_failures = 0;
	}
	if (!active_balance)
		sd->balance_period = (unsigned int)sd->min_interval;
	else if (sd->balance_period < sd->max_interval)
		sd->balance_period *= 2;
	return ld_moved;

out_balanced:
	if (sd->parent && sd->parent->groups->capacity_record->imbalanced)
		sd->parent->groups->capacity_record->imbalanced = 0;
out_all_pinned:
	if (READ_ONCE(sched_schedstats))
		sd->balance_balanced[idle]++;
	sd->balance_failures = 0;
out_one_pinned:
	if (((env.flags & LBF_ALL_PINNED) && sd->balance_period < MAX_PINNED_INTERVAL) ||
	    sd->balance_period < sd->max_interval)
		sd->balance_period *= 2;
	return 0;
}

// Runs on the busiest CPU's stopper: its running task is off the CPU now,
// so one fair task can be moved to the CPU that asked.
__no_lock_analysis int cfs_active_balance_stop(void *data)
{
	struct rq *busiest_rq = static_cast<struct rq *>(data);
	int busiest_cpu = busiest_rq->cpu, target_cpu = busiest_rq->push_cpu;
	struct rq *target_rq = cpu_rq((unsigned int)target_cpu);
	struct task_struct *p = nullptr;
	struct rq_lock_cookie rf;

	local_irq_disable();
	rq_lock(busiest_rq, &rf);
	if (busiest_cpu != (int)smp_processor_id() || !busiest_rq->active_balance)
		goto out_unlock;
	if (busiest_rq->nr_running <= 1)
		goto out_unlock;
	BUG_ON(busiest_rq == target_rq);

	rcu_read_lock();
	{
		struct sched_domain *sd;
		for_each_domain(target_cpu, sd) {
			if ((sd->flags & SD_LOAD_BALANCE) && cpumask_test_cpu((unsigned int)busiest_cpu, sched_domain_span(sd)))
				break;
		}
		if (sd) {
			struct lb_env env = {};
			env.sd = sd;
			env.dst_cpu = target_cpu;
			env.dst_rq = target_rq;
			env.src_cpu = busiest_cpu;
			env.src_rq = busiest_rq;
			env.idle = CPU_IDLE;
			env.flags = LBF_DST_PINNED;
			INIT_LIST_HEAD(&env.tasks);
			if (READ_ONCE(sched_schedstats))
				sd->active_calls++;
			rq_clock_update(busiest_rq);
			struct task_struct *iter;
			list_for_each_entry(iter, &busiest_rq->cfs_tasks, se.cfs_tasks_link) {
				if (!cfs_can_migrate(iter, &env))
					continue;
				detach_task(iter, &env);
				p = iter;
				if (READ_ONCE(sched_schedstats))
					sd->balance_gained[CPU_IDLE]++;
				break;
			}
			if (p) {
				if (READ_ONCE(sched_schedstats))
					sd->active_pushed++;
				sd->balance_failures = 0;
			} else if (READ_ONCE(sched_schedstats)) {
				sd->active_failed++;
			}
		}
	}
	rcu_read_unlock();
out_unlock:
	busiest_rq->active_balance = 0;
	rq_unlock(busiest_rq, &rf);
	if (p) {
		struct rq_lock_cookie trf;
		rq_lock(target_rq, &trf);
		rq_clock_update(target_rq);
		cfs_attach_task(target_rq, p);
		rq_unlock(target_rq, &trf);
	}
	local_irq_enable();
	return 0;
}

void cfs_update_group_capacity(struct sched_domain *sd, int cpu)
{
	struct sched_domain *child = sd->child;
	struct sched_group *sdg = sd->groups;
	unsigned long interval = msecs_to_jiffies(sd->balance_period);

	interval = clamp(interval, 1UL, max_load_balance_interval);
	sdg->capacity_record->update_at = jiffies + interval;

	if (!child) {
		unsigned long capacity = SCHED_CAPACITY_SCALE;
		if ((sd->flags & SD_SHARED_CAPACITY) && sd->span_size > 1)
			capacity = sd->smt_bonus / sd->span_size;
		struct rq *rq = cpu_rq((unsigned int)cpu);
		rq->cpu_capacity_orig = capacity;
		// Real-time and deadline work takes its share off.
		s64 delta = (s64)(READ_ONCE(rq->clock) - READ_ONCE(rq->age_stamp));
		if (delta < 0)
			delta = 0;
		u32 total = (u32)((u64)sysctl_sched_time_avg * 1000000 / 2 + (u64)delta);
		u64 used = total ? READ_ONCE(rq->rt_avg) / total : 0;
		unsigned long factor = used < SCHED_CAPACITY_SCALE ? SCHED_CAPACITY_SCALE - used : 1;
		capacity = capacity * factor >> SCHED_FIXEDPOINT_SHIFT;
		if (!capacity)
			capacity = 1;
		rq->cpu_capacity = capacity;
		sdg->capacity_record->capacity = capacity;
		sdg->capacity_record->min_capacity = capacity;
		return;
	}

	unsigned long capacity = 0, min_capacity = ULONG_MAX;
	if (child->flags & SD_OVERLAPPING) {
		unsigned int i;
		for_each_cpu(i, sched_group_span(sdg)) {
			struct rq *rq = cpu_rq(i);
			struct sched_domain *rsd = rcu_dereference_raw(rq->sd);
			if (!rsd)
				capacity += cfs_capacity_of((int)i);
			else
				capacity += rsd->groups->capacity_record->capacity;
			min_capacity = min(capacity, min_capacity);
		}
	} else {
		struct sched_group *group = child->groups;
		do {
			capacity += group->capacity_record->capacity;
			min_capacity = min(group->capacity_record->min_capacity, min_capacity);
			group = group->next;
		} while (group != child->groups);
	}
	sdg->capacity_record->capacity = capacity;
	sdg->capacity_record->min_capacity = min_capacity;
}

void cfs_rebalance_domains(struct rq *rq, enum cpu_idle_type idle)
{
	int continue_balancing = 1, cpu = rq->cpu;
	unsigned long next_balance = jiffies + 60 * HZ;
	bool update_next = false, need_decay = false;
	u64 max_cost = 0;
	struct sched_domain *sd;

	avg_update_blocked(cpu);
	rcu_read_lock();
	for_each_domain(cpu, sd) {
		// The cost of new-idle balancing decays by 1% a second.
		if (time_after(jiffies, sd->newidle_cost_decay_at)) {
			sd->max_newidle_lb_cost = sd->max_newidle_lb_cost * 253 / 256;
			sd->newidle_cost_decay_at = jiffies + HZ;
			need_decay = true;
		}
		max_cost += sd->max_newidle_lb_cost;
		if (!(sd->flags & SD_LOAD_BALANCE))
			continue;
		if (!continue_balancing) {
			if (need_decay)
				continue;
			break;
		}
		unsigned long interval = cfs_balance_interval_jiffies(sd, idle != CPU_IDLE);
		auto balance_due = [&]() {
			if (time_after_eq(jiffies, sd->balanced_at + interval)) {
				if (cfs_load_balance(cpu, rq, sd, idle, &continue_balancing))
					idle = sched_cpu_is_idle(cpu) ? CPU_IDLE : CPU_NOT_IDLE;
				sd->balanced_at = jiffies;
				interval = cfs_balance_interval_jiffies(sd, idle != CPU_IDLE);
			}
		};
		// One CPU at a time balances a serialised domain; a busy lock
		// skips it this time.
		if (!(sd->flags & SD_SERIAL)) {
			balance_due();
		} else if (spin_trylock(&balancing)) {
			balance_due();
			spin_unlock(&balancing);
		}
		if (time_after(next_balance, sd->balanced_at + interval)) {
			next_balance = sd->balanced_at + interval;
			update_next = true;
		}
	}
	if (need_decay)
		rq->max_idle_balance_cost = max((u64)sysctl_sched_migration_cost, max_cost);
	rcu_read_unlock();

	if (update_next) {
		rq->next_balance = next_balance;
		if (idle == CPU_IDLE)
			cfs_nohz_lower_next_balance(next_balance);
	}
}

__no_lock_analysis int cfs_newidle_balance(struct rq *this_rq, struct rq_lock_cookie *rf)
{
	unsigned long next_balance = jiffies + HZ;
	int this_cpu = this_rq->cpu, pulled_task = 0;
	u64 curr_cost = 0;
	struct sched_domain *sd;

	this_rq->idle_stamp = rq_clock(this_rq);
	if (!cpu_active((unsigned int)this_cpu))
		return 0;
	rq_unpin_lock(this_rq, rf);

	// Not worth it for a short idle period, or when no CPU has a task to
	// spare.
	if (this_rq->avg_idle < sysctl_sched_migration_cost || !READ_ONCE(this_rq->rd->overload)) {
		rcu_read_lock();
		sd = rcu_dereference_raw(this_rq->sd);
		if (sd)
			update_next_balance(sd, &next_balance);
		rcu_read_unlock();
		goto out;
	}

	raw_spin_unlock(&this_rq->lock);
	avg_update_blocked(this_cpu);
	rcu_read_lock();
	for_each_domain(this_cpu, sd) {
		int continue_balancing = 1;
		if (!(sd->flags & SD_LOAD_BALANCE))
			continue;
		if (this_rq->avg_idle < curr_cost + sd->max_newidle_lb_cost) {
			update_next_balance(sd, &next_balance);
			break;
		}
		if (sd->flags & SD_NEWIDLE_BALANCE) {
			u64 t0 = sched_clock_of_cpu(this_cpu);
			pulled_task = cfs_load_balance(this_cpu, this_rq, sd, CPU_NEWLY_IDLE, &continue_balancing);
			u64 cost = sched_clock_of_cpu(this_cpu) - t0;
			if (cost > sd->max_newidle_lb_cost)
				sd->max_newidle_lb_cost = cost;
			curr_cost += cost;
		}
		update_next_balance(sd, &next_balance);
		if (pulled_task || this_rq->nr_running > 0)
			break;
	}
	rcu_read_unlock();
	raw_spin_lock(&this_rq->lock);
	if (curr_cost > this_rq->max_idle_balance_cost)
		this_rq->max_idle_balance_cost = curr_cost;
	// Tasks that arrived meanwhile count as pulled.
	if (this_rq->cfs.hier_nr_running && !pulled_task)
		pulled_task = 1;
out:
	if (time_after(this_rq->next_balance, next_balance))
		this_rq->next_balance = next_balance;
	if (this_rq->nr_running != this_rq->cfs.hier_nr_running)
		pulled_task = -1;
	if (pulled_task)
		this_rq->idle_stamp = 0;
	rq_repin_lock(this_rq, rf);
	return pulled_task;
}

}
