// Where a fair task runs when it wakes, forks or execs: a wake-up prefers
// the waker's CPU (when the two work together and the waker's CPU has room)
// or the CPU it ran on, then an idle CPU sharing that CPU's last-level
// cache; fork and exec walk down the domains to the least loaded group and
// CPU.
#include "fair_lb.h"
#include <zorva/jiffies.h>
#include <zorva/cpuidle.h>
#include <zorva/sched_clock.h>
#include <asm/topology.h>

namespace {

DEFINE_PER_CPU(struct cpumask, select_idle_mask);

// The waker notes how often it switches between wakees.
void record_wakee(struct task_struct *p)
{
	struct task_struct *curr = current;

	if (time_after(jiffies, curr->wakee_switch_stamp + HZ)) {
		curr->wakee_switches >>= 1;
		curr->wakee_switch_stamp = jiffies;
	}
	if (curr->recent_wakee != p) {
		curr->recent_wakee = p;
		curr->wakee_switches++;
	}
}

// A waker serving many wakees (more than its cache domain has CPUs) should
// not pull them all next to it.
bool wake_wide(struct task_struct *p)
{
	unsigned int master = current->wakee_switches, slave = p->wakee_switches;
	unsigned int factor = (unsigned int)this_cpu_read(sd_llc_size);

	if (master < slave)
		swap(master, slave);
	if (slave < factor || master < slave * factor)
		return false;
	return true;
}

// On CPUs of different sizes a task too big for the smaller one does not
// follow its waker there.
bool wake_cap(struct task_struct *p, int cpu, int prev_cpu)
{
	unsigned long min_cap = min(cfs_capacity_orig_of(prev_cpu), cfs_capacity_orig_of(cpu));
	unsigned long max_cap = cpu_rq((unsigned int)cpu)->rd->max_cpu_capacity;

	if (max_cap - min_cap < max_cap >> 3)
		return false;
	avg_sync_entity(&p->se);
	return min_cap * 1024 < CAPACITY_MARGIN * p->se.avg.util_avg;
}

bool wake_affine(struct sched_domain *sd, struct task_struct *p, int prev_cpu, int sync)
{
	int this_cpu = (int)smp_processor_id();
	bool affine = false;

	if (READ_ONCE(sched_schedstats))
		p->se.statistics.nr_wakeups_affine_attempts++;
	if (sched_feat(SF_WA_IDLE) &&
	    (sched_cpu_is_idle(this_cpu) || (sync && cpu_rq((unsigned int)this_cpu)->nr_running == 1)))
		affine = true;
	if (!affine && sched_feat(SF_WA_WEIGHT)) {
		s64 this_eff = (s64)cfs_target_load(this_cpu, (int)sd->wake_idx);
		s64 prev_eff = (s64)cfs_source_load(prev_cpu, (int)sd->wake_idx);
		bool decided = false;
		if (sync) {
			s64 current_load = (s64)avg_task_hier_load(current);
			if (current_load > this_eff) {
				affine = true;
				decided = true;
			} else {
				this_eff -= current_load;
			}
		}
		if (!decided) {
			s64 task_load = (s64)avg_task_hier_load(p);
			this_eff += task_load;
			prev_eff -= task_load;
			s64 this_cap = (s64)cfs_capacity_of(this_cpu), prev_cap = (s64)cfs_capacity_of(prev_cpu);
			if (sched_feat(SF_WA_BIAS)) {
				this_eff *= 100;
				this_eff *= prev_cap;
				prev_eff *= 100 + ((s64)sd->imbalance_pct - 100) / 2;
				prev_eff *= this_cap;
			} else {
				this_eff *= prev_cap;
				prev_eff *= this_cap;
			}
			affine = this_eff <= prev_eff;
		}
	}
	if (affine && READ_ONCE(sched_schedstats)) {
		sd->ttwu_move_affine++;
		p->se.statistics.nr_wakeups_affine++;
	}
	return affine;
}

// An idle core: all hardware threads of a core idle, searched only while
// the cache domain's hint says there may be one.
int select_idle_core(struct task_struct *p, struct sched_domain *sd, int target)
{
	struct cpumask *cpus = this_cpu_ptr(&select_idle_mask);
	struct sd_shared *sds = rcu_dereference_raw(per_cpu(sd_llc_shared, target));

	if (!READ_ONCE(sched_smt_active) || !sds || !READ_ONCE(sds->idle_cores))
		return -1;
	cpumask_and(cpus, sched_domain_span(sd), &p->cpus_allowed);
	int core;
	for_each_cpu_wrap(core, cpus, target) {
		bool idle = true;
		unsigned int cpu;
		for_each_cpu(cpu, topology_sibling_cpumask((unsigned int)core)) {
			cpumask_clear_cpu(cpu, cpus);
			if (!sched_cpu_is_idle((int)cpu))
				idle = false;
		}
		if (idle)
			return core;
	}
	WRITE_ONCE(sds->idle_cores, 0);
	return -1;
}

int select_idle_cpu(struct task_struct *p, struct sched_domain *sd, int target)
{
	struct sched_domain *this_sd = rcu_dereference_raw(*this_cpu_ptr(&sd_llc));
	if (!this_sd)
		return -1;

	u64 avg_idle = this_rq()->avg_idle / 512;
	u64 avg_cost = this_sd->idle_scan_cost + 1;
	if (sched_feat(SF_SIS_AVG_CPU) && avg_idle < avg_cost)
		return -1;
	long nr = LONG_MAX;
	if (sched_feat(SF_SIS_PROP)) {
		u64 span_avg = sd->span_size * avg_idle;
		nr = span_avg > 4 * avg_cost ? (long)(span_avg / avg_cost) : 4;
	}

	u64 start = sched_clock();
	int found = -1;
	bool ran_out = false;
	int cpu;
	for_each_cpu_wrap(cpu, sched_domain_span(sd), target) {
		if (!--nr) {
			ran_out = true;
			break;
		}
		if (!cpumask_test_cpu((unsigned int)cpu, &p->cpus_allowed))
			continue;
		if (sched_cpu_is_idle(cpu)) {
			found = cpu;
			break;
		}
	}
	if (ran_out)
		return -1;
	s64 delta = (s64)(sched_clock() - start) - (s64)this_sd->idle_scan_cost;
	this_sd->idle_scan_cost = (u64)((s64)this_sd->idle_scan_cost + delta / 8);
	return found;
}

int select_idle_smt(struct task_struct *p, int target)
{
	if (!READ_ONCE(sched_smt_active))
		return -1;
	unsigned int cpu;
	for_each_cpu(cpu, topology_sibling_cpumask((unsigned int)target)) {
		if (!cpumask_test_cpu(cpu, &p->cpus_allowed))
			continue;
		if (sched_cpu_is_idle((int)cpu))
			return (int)cpu;
	}
	return -1;
}

// The spare capacity of `cpu`, with p's own utilisation taken off the CPU
// it is attached to.
unsigned long capacity_spare_without(int cpu, struct task_struct *p)
{
	struct cfs_rq *cfs = &cpu_rq((unsigned int)cpu)->cfs;
	unsigned long util = (unsigned long)READ_ONCE(cfs->avg.util_avg);

	if ((int)task_cpu(p) == cpu && p->se.avg.last_update_time) {
		unsigned long own = (unsigned long)READ_ONCE(p->se.avg.util_avg);
		util = util > own ? util - own : 0;
	}
	unsigned long cap = cfs_capacity_orig_of(cpu);
	util = min(util, cap);
	return cap - util;
}

} // namespace

extern "C" {

int cfs_select_idle_sibling(struct task_struct *p, int prev, int target)
{
	if (sched_cpu_is_idle(target))
		return target;
	if (prev != target && sched_cpus_share_cache(prev, target) && sched_cpu_is_idle(prev))
		return prev;
	struct sched_domain *sd = rcu_dereference_raw(per_cpu(sd_llc, target));
	if (!sd)
		return target;
	int i = select_idle_core(p, sd, target);
	if ((unsigned int)i < nr_cpu_ids)
		return i;
	i = select_idle_cpu(p, sd, target);
	if ((unsigned int)i < nr_cpu_ids)
		return i;
	i = select_idle_smt(p, target);
	if ((unsigned int)i < nr_cpu_ids)
		return i;
	return target;
}

struct sched_group *cfs_find_idlest_group(struct sched_domain *sd, struct task_struct *p, int this_cpu, int sd_flag)
{
	struct sched_group *idlest = nullptr, *group = sd->groups, *most_spare_sg = nullptr;
	unsigned long min_runnable = ULONG_MAX, this_runnable = 0;
	unsigned long min_avg = ULONG_MAX, this_avg = 0;
	unsigned long most_spare = 0, this_spare = 0;
	int load_idx = (int)sd->forkexec_idx;
	unsigned long scale = 100 + (sd->imbalance_pct - 100) / 2;
	unsigned long imbalance = SCHED_CAPACITY_SCALE * (sd->imbalance_pct - 100) / 100;

	if (sd_flag & SD_WAKE_BALANCE)
		load_idx = (int)sd->wake_idx;
	do {
		if (!cpumask_intersects(sched_group_span(group), &p->cpus_allowed))
			continue;
		bool local = cpumask_test_cpu((unsigned int)this_cpu, sched_group_span(group));
		unsigned long runnable = 0, avg = 0, max_spare = 0;
		unsigned int i;
		for_each_cpu(i, sched_group_span(group)) {
			runnable += local ? cfs_source_load((int)i, load_idx) : cfs_target_load((int)i, load_idx);
			avg += (unsigned long)cpu_rq(i)->cfs.avg.load_avg;
			unsigned long spare = capacity_spare_without((int)i, p);
			if (spare > max_spare)
				max_spare = spare;
		}
		unsigned long cap = group->capacity_record->capacity;
		avg = avg * SCHED_CAPACITY_SCALE / cap;
		runnable = runnable * SCHED_CAPACITY_SCALE / cap;
		if (local) {
			this_runnable = runnable;
			this_avg = avg;
			this_spare = max_spare;
		} else {
			if (min_runnable > runnable + imbalance) {
				min_runnable = runnable;
				min_avg = avg;
				idlest = group;
			} else if (runnable < min_runnable + imbalance && 100 * min_avg > scale * avg) {
				min_avg = avg;
				idlest = group;
			}
			if (most_spare < max_spare) {
				most_spare = max_spare;
				most_spare_sg = group;
			}
		}
	} while (group = group->next, group != sd->groups);

	// Fork goes by load alone: the new task's utilisation means nothing yet.
	if (sd_flag & SD_FORK_BALANCE)
		goto skip_spare;
	if (this_spare > p->se.avg.util_avg / 2 && scale * this_spare > 100 * most_spare)
		return nullptr;
	if (most_spare > p->se.avg.util_avg / 2)
		return most_spare_sg;
skip_spare:
	if (!idlest)
		return nullptr;
	if (min_runnable > this_runnable + imbalance)
		return nullptr;
	if (this_runnable < min_runnable + imbalance && 100 * this_avg < scale * min_avg)
		return nullptr;
	return idlest;
}

int cfs_find_idlest_group_cpu(struct sched_group *group, struct task_struct *p, int this_cpu)
{
	unsigned long min_load = ULONG_MAX;
	unsigned int min_exit_latency = UINT_MAX;
	u64 latest_idle_stamp = 0;
	int least_loaded = this_cpu, shallowest = -1;

	if (group->weight == 1)
		return (int)cpumask_first(sched_group_span(group));
	unsigned int i;
	for_each_cpu_and(i, sched_group_span(group), &p->cpus_allowed) {
		if (sched_cpu_is_idle((int)i)) {
			struct rq *rq = cpu_rq(i);
			void *state = READ_ONCE(rq->idle_state);
			unsigned int latency = state ? cpuidle_state_exit_latency(state) : 0;
			if (state && latency < min_exit_latency) {
				// The shallowest idle state wakes fastest.
				min_exit_latency = latency;
				latest_idle_stamp = rq->idle_stamp;
				shallowest = (int)i;
			} else if ((!state || latency == min_exit_latency) && rq->idle_stamp > latest_idle_stamp) {
				// Equally shallow: the most recently idled has the
				// warmest cache.
				latest_idle_stamp = rq->idle_stamp;
				shallowest = (int)i;
			}
		} else if (shallowest == -1) {
			unsigned long load = cfs_weighted_cpuload(cpu_rq(i));
			if (load < min_load || (load == min_load && (int)i == this_cpu)) {
				min_load = load;
				least_loaded = (int)i;
			}
		}
	}
	return shallowest != -1 ? shallowest : least_loaded;
}

int fair_select_task_rq(struct task_struct *p, int prev_cpu, int sd_flag, int wake_flags)
{
	struct sched_domain *tmp, *affine_sd = nullptr, *sd = nullptr;
	int cpu = (int)smp_processor_id();
	int new_cpu = prev_cpu;
	int want_affine = 0;
	int sync = wake_flags & WF_SYNC;

	if (sd_flag & SD_WAKE_BALANCE) {
		record_wakee(p);
		want_affine = !wake_wide(p) && !wake_cap(p, cpu, prev_cpu) &&
		              cpumask_test_cpu((unsigned int)cpu, &p->cpus_allowed);
	}

	rcu_read_lock();
	for_each_domain(cpu, tmp) {
		if (!(tmp->flags & SD_LOAD_BALANCE))
			break;
		// Waker and previous CPU share this domain: the affine choice.
		if (want_affine && (tmp->flags & SD_AFFINE_WAKE) &&
		    cpumask_test_cpu((unsigned int)prev_cpu, sched_domain_span(tmp))) {
			affine_sd = tmp;
			break;
		}
		if (tmp->flags & sd_flag)
			sd = tmp;
		else if (!want_affine)
			break;
	}
	if (affine_sd) {
		sd = nullptr;
		if (cpu == prev_cpu)
			goto pick_cpu;
		if (wake_affine(affine_sd, p, prev_cpu, sync))
			new_cpu = cpu;
	}
	if (!sd) {
pick_cpu:
		if (sd_flag & SD_WAKE_BALANCE)
			new_cpu = cfs_select_idle_sibling(p, prev_cpu, new_cpu);
	} else {
		new_cpu = prev_cpu;
		while (sd) {
			if (!(sd->flags & sd_flag)) {
				sd = sd->child;
				continue;
			}
			struct sched_group *group = cfs_find_idlest_group(sd, p, cpu, sd_flag);
			if (!group) {
				sd = sd->child;
				continue;
			}
			new_cpu = cfs_find_idlest_group_cpu(group, p, cpu);
			if (new_cpu == cpu) {
				sd = sd->child;
				continue;
			}
			// Now balance within the new CPU's domains below this level.
			cpu = new_cpu;
			unsigned int weight = sd->span_size;
			sd = nullptr;
			for_each_domain(cpu, tmp) {
				if (weight <= tmp->span_size)
					break;
				if (tmp->flags & sd_flag)
					sd = tmp;
			}
		}
	}
	rcu_read_unlock();
	return new_cpu;
}

}
