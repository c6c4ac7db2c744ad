// The arithmetic of fair load balancing: the five load histories of a CPU
// (a sample per tick, caught up after tickless idle with precomputed decay
// factors), and the verdict of a balance attempt from the statistics of the
// local and the busiest group: balanced, or how much load to pull. Pure
// functions over the records of fair_lb.h; the callers gather the figures.
#include "fair_lb.h"

namespace {

// Per load index: the missed-tick count after which a load has decayed to
// nothing, and the factors (x/128) for each set bit of the missed count.
constexpr unsigned long zero_after[5] = {0, 8, 32, 64, 128};
constexpr unsigned char decay_factor[5][8] = {
	{0},
	{64, 32, 8, 0, 0, 0, 0, 0},
	{96, 72, 40, 12, 1, 0, 0, 0},
	{112, 98, 75, 43, 15, 1, 0, 0},
	{120, 112, 98, 76, 45, 16, 2, 0},
};

inline unsigned long min_ul(unsigned long a, unsigned long b) { return a < b ? a : b; }

} // namespace

extern "C" {

// Packing prefers lower CPU numbers.
int cfs_asym_priority(int cpu) { return -cpu; }

unsigned long cfs_cpu_load_decay(unsigned long load, unsigned long missed, int idx)
{
	if (!missed)
		return load;
	if (missed >= zero_after[idx])
		return 0;
	if (idx == 1)
		return load >> missed;
	for (int j = 0; missed; j++, missed >>= 1)
		if (missed & 1)
			load = (load * decay_factor[idx][j]) >> 7;
	return load;
}

void cfs_cpu_load_fold(unsigned long cpu_load[5], unsigned long load, unsigned long pending)
{
	unsigned long tickless = cpu_load[0];
	unsigned long missed = pending - 1;

	cpu_load[0] = load;
	for (int i = 1; i < 5; i++) {
		unsigned long scale = 1UL << i;
		unsigned long old = cfs_cpu_load_decay(cpu_load[i], missed, i);
		// The ticks spent tickless count at the load of that time.
		if (tickless) {
			old -= cfs_cpu_load_decay(tickless, missed, i);
			old += tickless;
		}
		unsigned long now = load;
		// Rounding up while rising lets a constant load converge exactly.
		if (now > old)
			now += scale - 1;
		cpu_load[i] = (old * (scale - 1) + now) >> i;
	}
}

bool cfs_group_has_capacity(struct lb_env *env, struct lb_group_stats *sgs)
{
	if (sgs->sum_nr_running < sgs->group_weight)
		return true;
	return sgs->group_capacity * 100 > sgs->group_util * env->sd->imbalance_pct;
}

bool cfs_group_is_overloaded(struct lb_env *env, struct lb_group_stats *sgs)
{
	if (sgs->sum_nr_running <= sgs->group_weight)
		return false;
	return sgs->group_capacity * 100 < sgs->group_util * env->sd->imbalance_pct;
}

void cfs_lb_small_imbalance(struct lb_env *env, struct lb_domain_stats *sds)
{
	struct lb_group_stats *local = &sds->local_stat, *busiest = &sds->busiest_stat;
	unsigned long imbn = 2;

	if (!local->sum_nr_running)
		local->load_per_task = sds->dst_load_per_task;
	else if (busiest->load_per_task > local->load_per_task)
		imbn = 1;

	unsigned long scaled_busy = busiest->load_per_task * SCHED_CAPACITY_SCALE / busiest->group_capacity;
	if (busiest->avg_load + scaled_busy >= local->avg_load + scaled_busy * imbn) {
		env->imbalance = (long)busiest->load_per_task;
		return;
	}

	// Would moving one task raise the throughput the two groups get?
	unsigned long capa_now = busiest->group_capacity * min_ul(busiest->load_per_task, busiest->avg_load);
	capa_now += local->group_capacity * min_ul(local->load_per_task, local->avg_load);
	capa_now /= SCHED_CAPACITY_SCALE;

	unsigned long capa_move = 0;
	if (busiest->avg_load > scaled_busy)
		capa_move += busiest->group_capacity * min_ul(busiest->load_per_task, busiest->avg_load - scaled_busy);
	unsigned long tmp;
	if (busiest->avg_load * busiest->group_capacity < busiest->load_per_task * SCHED_CAPACITY_SCALE)
		tmp = busiest->avg_load * busiest->group_capacity / local->group_capacity;
	else
		tmp = busiest->load_per_task * SCHED_CAPACITY_SCALE / local->group_capacity;
	capa_move += local->group_capacity * min_ul(local->load_per_task, local->avg_load + tmp);
	capa_move /= SCHED_CAPACITY_SCALE;

	if (capa_move > capa_now)
		env->imbalance = (long)busiest->load_per_task;
}

void cfs_lb_calculate_imbalance(struct lb_env *env, struct lb_domain_stats *sds)
{
	struct lb_group_stats *local = &sds->local_stat, *busiest = &sds->busiest_stat;

	if (busiest->group_type == GROUP_IMBALANCED)
		busiest->load_per_task = min_ul(busiest->load_per_task, sds->avg_load);

	// Pulling would push the busiest group below the average, or the
	// local one above it: only a task's worth may still help.
	if (busiest->avg_load <= sds->avg_load || local->avg_load >= sds->avg_load) {
		env->imbalance = 0;
		cfs_lb_small_imbalance(env, sds);
		return;
	}

	unsigned long above = ~0UL;
	if (busiest->group_type == GROUP_OVERLOADED && local->group_type == GROUP_OVERLOADED) {
		unsigned long running = busiest->sum_nr_running * SCHED_CAPACITY_SCALE;
		if (running > busiest->group_capacity)
			above = (running - busiest->group_capacity) * SCHED_CAPACITY_SCALE / busiest->group_capacity;
	}

	unsigned long max_pull = min_ul(busiest->avg_load - sds->avg_load, above);
	env->imbalance = (long)(min_ul(max_pull * busiest->group_capacity,
	                               (sds->avg_load - local->avg_load) * local->group_capacity) /
	                        SCHED_CAPACITY_SCALE);
	if ((unsigned long)env->imbalance < busiest->load_per_task)
		cfs_lb_small_imbalance(env, sds);
}

int cfs_lb_decide(struct lb_env *env, struct lb_domain_stats *sds)
{
	struct lb_group_stats *local = &sds->local_stat, *busiest = &sds->busiest_stat;

	// Packing onto preferred CPUs: pull everything from a group whose
	// preferred CPU ranks below the destination.
	if ((env->sd->flags & SD_ASYM_PACK) && env->idle != CPU_NOT_IDLE && sds->busiest &&
	    !(cfs_asym_priority(sds->busiest->preferred_cpu) > cfs_asym_priority(env->dst_cpu))) {
		env->imbalance =
		    (long)((busiest->avg_load * busiest->group_capacity + SCHED_CAPACITY_SCALE / 2) / SCHED_CAPACITY_SCALE);
		return 1;
	}
	if (!sds->busiest || busiest->sum_nr_running == 0)
		goto balanced;

	sds->avg_load = sds->total_load * SCHED_CAPACITY_SCALE / sds->total_capacity;

	if (busiest->group_type == GROUP_IMBALANCED)
		goto force;
	if (env->idle == CPU_NEWLY_IDLE && cfs_group_has_capacity(env, local) && busiest->group_no_capacity)
		goto force;
	if (local->avg_load >= busiest->avg_load)
		goto balanced;
	if (local->avg_load >= sds->avg_load)
		goto balanced;
	if (env->idle == CPU_IDLE) {
		if (busiest->group_type != GROUP_OVERLOADED && local->idle_cpus <= busiest->idle_cpus + 1)
			goto balanced;
	} else if (100 * busiest->avg_load <= env->sd->imbalance_pct * local->avg_load) {
		goto balanced;
	}

force:
	cfs_lb_calculate_imbalance(env, sds);
	return 1;

balanced:
	env->imbalance = 0;
	return 0;
}

}
