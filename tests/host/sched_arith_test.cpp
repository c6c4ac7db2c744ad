// The scheduler's arithmetic on the host: the weight tables, scaling by
// weight, periods, slices and tunables, placement and the preemption
// verdict, fair sharing of one CPU by weight (a model run of the fair
// queue), load-tracking decay, the load average's fixed point and the
// user/system split of CPU time.
#include <cmath>
#include <cstdint>
#include <memory>
#include <vector>
#include <gtest/gtest.h>
#include "support/host_services.h"
#include "../../kernel/sched/fair.h"
#include <zorva/loadavg.h>
#include <zorva/cputime.h>
#include <zorva/jiffies.h>

namespace {

// ---- Weights ---------------------------------------------------------------

TEST(SchedWeights, TableEndsAndIdlePolicy)
{
	struct task_struct p = {};

	p.policy = SCHED_NORMAL;
	p.static_prio = NICE_TO_PRIO(-20);
	sched_set_load_weight(&p);
	EXPECT_EQ(p.se.load.weight, 88761ULL << 10);
	EXPECT_EQ(p.se.load.inverse_weight, 48388U);
	p.static_prio = NICE_TO_PRIO(19);
	sched_set_load_weight(&p);
	EXPECT_EQ(p.se.load.weight, 15ULL << 10);
	EXPECT_EQ(p.se.load.inverse_weight, 286331153U);

	// The idle policy weighs 3 whatever the nice value.
	for (int nice : {-20, 0, 19}) {
		p.policy = SCHED_IDLE;
		p.static_prio = NICE_TO_PRIO(nice);
		sched_set_load_weight(&p);
		EXPECT_EQ(p.se.load.weight, 3072ULL);
		EXPECT_EQ(p.se.load.inverse_weight, 0x55555555U);
	}
}

// Nice steps of about 1.25; each inverse is 2^32 / weight, rounded, except
// the four entries that are fixed one below.
TEST(SchedWeights, StepsAndInverses)
{
	for (int i = 0; i < 40; i++) {
		if (i > 0) {
			double step = (double)sched_prio_weight[i - 1] / sched_prio_weight[i];
			EXPECT_GT(step, 1.18) << i;
			EXPECT_LT(step, 1.30) << i;
		}
		uint64_t rounded = ((1ULL << 32) + sched_prio_weight[i] / 2) / sched_prio_weight[i];
		int nice = i - 20;
		bool one_below = nice == 13 || nice == 14 || nice == 16 || nice == 17;
		EXPECT_EQ(sched_prio_inv_weight[i], rounded - (one_below ? 1 : 0)) << "nice " << nice;
	}
}

// ---- Scaling and slices -------------------------------------------------------

TEST(SchedFairMath, ScaleByWeightMatchesExactRatio)
{
	struct {
		uint64_t delta, weight, load;
	} cases[] = {
		{1000000, NICE_0_LOAD, NICE_0_LOAD},
		{6000000, NICE_0_LOAD, 8 * NICE_0_LOAD},
		{10000000, 15ULL << 10, 88761ULL << 10},
		{10000000, 88761ULL << 10, 15ULL << 10},
		{(1ULL << 40) + 12345, 1024ULL << 10, 3 * (1024ULL << 10)},
		{123456789, 3072, (1024ULL + 3) << 10},
		{7, NICE_0_LOAD, NICE_0_LOAD / 2},
	};
	for (const auto &c : cases) {
		struct load_weight lw = {c.load, 0};
		double exact = (double)c.delta * (double)c.weight / (double)c.load;
		double got = (double)cfs_scale_by_weight(c.delta, c.weight, &lw);
		EXPECT_NEAR(got, exact, exact * 1e-6 + 2) << c.delta << " " << c.weight << " " << c.load;
		// The inverse was computed and cached.
		EXPECT_EQ(lw.inverse_weight, (uint32_t)(0xffffffffULL / (c.load >> 10)));
	}
}

struct fair_queue {
	struct rq rq = {};
	std::unique_ptr<struct task_struct[]> tasks;
	int count;

	explicit fair_queue(std::vector<int> nices) : tasks(new struct task_struct[nices.size()]()), count((int)nices.size())
	{
		rq.cpu = 0;
		cfs_rq_init(&rq.cfs);
		rq.cfs.rq = &rq;
		rq.cfs.tg = &root_task_group;
		INIT_LIST_HEAD(&rq.leaf_cfs_rq_list);
		rq.tmp_alone_branch = &rq.leaf_cfs_rq_list;
		INIT_LIST_HEAD(&rq.cfs_tasks);
		rq.clock_update_flags = RQCF_UPDATED;
		for (int i = 0; i < count; i++) {
			struct task_struct *p = &tasks[i];
			p->policy = SCHED_NORMAL;
			p->static_prio = NICE_TO_PRIO(nices[i]);
			sched_set_load_weight(p);
			p->se.cfs_rq = &rq.cfs;
			INIT_LIST_HEAD(&p->se.cfs_tasks_link);
			avg_init_entity(&p->se);
		}
	}
	struct sched_fair_entity *se(int i) { return &tasks[i].se; }
	void enqueue_all()
	{
		for (int i = 0; i < count; i++)
			cfs_entity_enqueue(&rq.cfs, se(i), 0);
	}
};

TEST(SchedFairMath, PeriodAndSlices)
{
	EXPECT_EQ(cfs_period_length(8), 6000000u);
	EXPECT_EQ(cfs_period_length(9), 9u * 750000);

	fair_queue q({0, 0, 0, 0, 0, 0, 0, 0});
	q.enqueue_all();
	EXPECT_NEAR((double)cfs_entity_slice(&q.rq.cfs, q.se(0)), 750000.0, 750000 * 1e-5);

	// An entity not queued counts itself in: 9 entities, the longer period.
	fair_queue r({0, 0, 0, 0, 0, 0, 0, 0, 0});
	for (int i = 0; i < 8; i++)
		cfs_entity_enqueue(&r.rq.cfs, r.se(i), 0);
	EXPECT_NEAR((double)cfs_entity_slice(&r.rq.cfs, r.se(8)), 750000.0, 750000 * 1e-5);

	// A heavier entity gets the larger share of the period.
	fair_queue w({0, 5});
	w.enqueue_all();
	double total = 1024 + 335;
	EXPECT_NEAR((double)cfs_entity_slice(&w.rq.cfs, w.se(0)), 6000000.0 * 1024 / total, 2.0);
	EXPECT_NEAR((double)cfs_entity_slice(&w.rq.cfs, w.se(1)), 6000000.0 * 335 / total, 2.0);
}

TEST(SchedFairMath, TunablesScaleWithTheCpuCount)
{
	struct cpumask saved = __cpu_online_mask;
	unsigned int saved_mode = sysctl_sched_tunable_scaling;
	unsigned int saved_values[] = {sysctl_sched_latency, sysctl_sched_min_granularity,
	                               sysctl_sched_wakeup_granularity, cfs_nr_latency, cfs_base_latency,
	                               cfs_base_min_granularity, cfs_base_wakeup_granularity};
	struct {
		unsigned int cpus, mode, factor;
	} cases[] = {
		{1, SCHED_TUNABLESCALING_LOG, 1}, {2, SCHED_TUNABLESCALING_LOG, 2},
		{4, SCHED_TUNABLESCALING_LOG, 3}, {8, SCHED_TUNABLESCALING_LOG, 4},
		{4, SCHED_TUNABLESCALING_LINEAR, 4}, {8, SCHED_TUNABLESCALING_NONE, 1},
	};
	for (const auto &c : cases) {
		cpumask_clear(&__cpu_online_mask);
		for (unsigned int cpu = 0; cpu < c.cpus; cpu++)
			cpumask_set_cpu(cpu, &__cpu_online_mask);
		sysctl_sched_tunable_scaling = c.mode;
		EXPECT_EQ(cfs_tunable_factor(), c.factor) << c.cpus << " cpus, mode " << c.mode;
	}
	// Eight CPUs under the default mode: 24 ms, 3 ms, 4 ms.
	sysctl_sched_tunable_scaling = SCHED_TUNABLESCALING_LOG;
	cpumask_clear(&__cpu_online_mask);
	for (unsigned int cpu = 0; cpu < 8; cpu++)
		cpumask_set_cpu(cpu, &__cpu_online_mask);
	cfs_tunables_rescale();
	EXPECT_EQ(sysctl_sched_latency, 24000000u);
	EXPECT_EQ(sysctl_sched_min_granularity, 3000000u);
	EXPECT_EQ(sysctl_sched_wakeup_granularity, 4000000u);

	// A written minimum granularity of 0.1 ms under a 6 ms latency covers
	// 60 entities.
	cpumask_clear(&__cpu_online_mask);
	cpumask_set_cpu(0, &__cpu_online_mask);
	sysctl_sched_latency = 6000000;
	sysctl_sched_min_granularity = 100000;
	cfs_tunables_rebase();
	EXPECT_EQ(cfs_nr_latency, 60u);

	sysctl_sched_tunable_scaling = saved_mode;
	sysctl_sched_latency = saved_values[0];
	sysctl_sched_min_granularity = saved_values[1];
	sysctl_sched_wakeup_granularity = saved_values[2];
	cfs_nr_latency = saved_values[3];
	cfs_base_latency = saved_values[4];
	cfs_base_min_granularity = saved_values[5];
	cfs_base_wakeup_granularity = saved_values[6];
	__cpu_online_mask = saved;
}

// ---- Placement and preemption ----------------------------------------------------

TEST(SchedFairMath, Placement)
{
	fair_queue q({0, 0});
	struct cfs_rq *cfs = &q.rq.cfs;
	cfs->min_vruntime = 100000000;

	// A woken entity far behind gets half a latency period of credit.
	q.se(0)->vruntime = 1000;
	cfs_position_entity(cfs, q.se(0), 0);
	EXPECT_EQ(q.se(0)->vruntime, 100000000u - 3000000);
	// One that is ahead keeps its own time.
	q.se(1)->vruntime = 100000000 + 5;
	cfs_position_entity(cfs, q.se(1), 0);
	EXPECT_EQ(q.se(1)->vruntime, 100000000u + 5);
	// A new one starts one virtual slice behind the floor.
	q.se(0)->vruntime = 0;
	cfs_position_entity(cfs, q.se(0), 1);
	EXPECT_EQ(q.se(0)->vruntime, cfs->min_vruntime + cfs_entity_vslice(cfs, q.se(0)));
	// Across wrap-around, by signed difference: 10 ms behind a floor just
	// past zero is placed at the credit, 1 ms behind keeps its place.
	cfs->min_vruntime = 1000;
	q.se(1)->vruntime = (u64)-10000000;
	cfs_position_entity(cfs, q.se(1), 0);
	EXPECT_EQ(q.se(1)->vruntime, (u64)1000 - 3000000);
	q.se(1)->vruntime = (u64)-1000000;
	cfs_position_entity(cfs, q.se(1), 0);
	EXPECT_EQ(q.se(1)->vruntime, (u64)-1000000);
}

TEST(SchedFairMath, PreemptVerdict)
{
	struct sched_fair_entity a = {}, b = {};
	a.load.weight = b.load.weight = NICE_0_LOAD;
	struct {
		s64 diff;
		int verdict;
	} cases[] = {{-5, -1}, {0, -1}, {1, 0}, {1000000, 0}, {1000001, 1}};
	for (const auto &c : cases) {
		b.vruntime = 50000000;
		a.vruntime = b.vruntime + c.diff;
		EXPECT_EQ(cfs_preempt_verdict(&a, &b), c.verdict) << c.diff;
	}
	// The granularity is b's weighted: a heavy b needs less lead.
	b.load.weight = 2 * NICE_0_LOAD;
	b.load.inverse_weight = 0;
	a.vruntime = b.vruntime + 600000;
	EXPECT_EQ(cfs_preempt_verdict(&a, &b), 1);
}

// Equal keys keep arrival order; the floor follows the leftmost entity and
// never goes back.
TEST(SchedFairMath, TimelineOrderAndFloor)
{
	fair_queue q({0, 0, 0});
	struct cfs_rq *cfs = &q.rq.cfs;
	q.enqueue_all();
	EXPECT_EQ(cfs_first_entity(cfs), q.se(0));
	EXPECT_EQ(cfs_last_entity(cfs), q.se(2));
	u64 floor = cfs->min_vruntime;
	cfs_entity_dequeue(cfs, q.se(0), DEQUEUE_SAVE);
	EXPECT_EQ(cfs->min_vruntime, floor);
	q.se(1)->vruntime = floor + 100;
	q.se(2)->vruntime = floor + 200;
	cfs_advance_min_vruntime(cfs);
	EXPECT_EQ(cfs->min_vruntime, floor + 100);
	q.se(1)->vruntime = floor;
	cfs_advance_min_vruntime(cfs);
	EXPECT_EQ(cfs->min_vruntime, floor + 100);
}

// ---- Fair sharing: a model run of one CPU ----------------------------------------

// Runs the queue's entities for `span` ns in 10 ms ticks, switching where
// the tick asks for it; each entity's run time.
std::vector<double> run_shares(fair_queue &q, u64 span)
{
	struct cfs_rq *cfs = &q.rq.cfs;
	q.enqueue_all();
	struct sched_fair_entity *curr = cfs_choose_entity(cfs, nullptr);
	cfs_make_current(cfs, curr);
	for (u64 t = 0; t < span; t += TICK_NSEC) {
		q.rq.clock += TICK_NSEC;
		q.rq.clock_task += TICK_NSEC;
		host_resched_requests = 0;
		cfs_entity_tick(cfs, curr, 0);
		if (host_resched_requests) {
			cfs_put_current(cfs, curr);
			curr = cfs_choose_entity(cfs, nullptr);
			cfs_make_current(cfs, curr);
		}
	}
	cfs_put_current(cfs, curr);
	std::vector<double> ran;
	for (int i = 0; i < q.count; i++)
		ran.push_back((double)q.se(i)->sum_exec_runtime);
	return ran;
}

TEST(SchedFairShares, RunTimeFollowsWeights)
{
	struct {
		std::vector<int> nices;
	} cases[] = {{{0, 0, 0}}, {{0, 5}}, {{-5, 0, 5}}, {{0, 0, 0, 0, 10}}};
	for (const auto &c : cases) {
		fair_queue q(c.nices);
		u64 span = 20ULL * 1000 * 1000 * 1000;
		std::vector<double> ran = run_shares(q, span);
		double total_weight = 0;
		for (int nice : c.nices)
			total_weight += sched_prio_weight[nice + 20];
		for (size_t i = 0; i < c.nices.size(); i++) {
			double expected = span * sched_prio_weight[c.nices[i] + 20] / total_weight;
			EXPECT_NEAR(ran[i], expected, span * 0.01) << "nice " << c.nices[i];
		}
	}
}

// ---- Load tracking ------------------------------------------------------------------

TEST(SchedPelt, Decay)
{
	EXPECT_NEAR((double)avg_decay(1 << 20, 32), (double)(1 << 19), 1.0);
	EXPECT_NEAR((double)avg_decay(1 << 20, 64), (double)(1 << 18), 1.0);
	EXPECT_NEAR((double)avg_decay(1000000, 16), 1000000 / std::sqrt(2.0), 2.0);
	EXPECT_EQ(avg_decay(~0ULL >> 1, 2017), 0u);
	// The upper half of a 64-bit value is decayed too.
	EXPECT_NEAR((double)avg_decay(1ULL << 40, 1), (double)(1ULL << 40) * std::pow(0.5, 1.0 / 32),
	            (double)(1ULL << 40) * 1e-9);
	// A whole period's worth of contributions sums to the largest value.
	EXPECT_NEAR((double)avg_segments(2016, 1024, 0), (double)LOAD_AVG_MAX - 1024, 2.0);
}

TEST(SchedPelt, UpdateRules)
{
	fair_queue q({0});
	struct sched_fair_entity *se = q.se(0);
	struct cfs_rq *cfs = &q.rq.cfs;

	se->avg.last_update_time = 1000000;
	se->on_rq = 1;
	cfs->curr = se;
	struct load_track start = se->avg;
	// Less than 1024 ns later: nothing changes.
	EXPECT_EQ(avg_update_entity(1000000 + 1023, cfs, se), 0);
	EXPECT_EQ(se->avg.last_update_time, 1000000u);
	EXPECT_EQ(se->avg.load_sum, start.load_sum);
	EXPECT_EQ(se->avg.util_sum, start.util_sum);
	// A clock that went back only resets the time.
	EXPECT_EQ(avg_update_entity(500000, cfs, se), 0);
	EXPECT_EQ(se->avg.last_update_time, 500000u);
	EXPECT_EQ(se->avg.load_sum, start.load_sum);

	// Always running: the averages approach the weight and full use.
	u64 now = 500000;
	for (int i = 0; i < 2000; i++) {
		now += 1 << 20;
		avg_update_entity(now, cfs, se);
	}
	EXPECT_NEAR((double)se->avg.util_avg, 1024.0, 1024 * 0.03);
	EXPECT_NEAR((double)se->avg.load_avg, 1024.0, 1024 * 0.03);

	// A queue lighter than one unit of weight accumulates nothing.
	cfs->load.weight = 1023;
	cfs->avg = {};
	cfs->avg.last_update_time = 1;
	avg_update_queue(1 + (100ULL << 20), cfs);
	EXPECT_EQ(cfs->avg.load_sum, 0u);
	EXPECT_EQ(cfs->avg.util_sum, 0u);
}

TEST(SchedPelt, NewTaskOnIdleCpu)
{
	fair_queue q({0});
	struct sched_fair_entity *se = q.se(0);
	q.tasks[0].sched_class = &sched_class_fair;
	avg_new_task_util(se);
	EXPECT_EQ(se->avg.util_avg, 512u);
	// Attached: the queue carries it now.
	EXPECT_EQ(q.rq.cfs.avg.util_avg, 512u);
	EXPECT_EQ(q.rq.cfs.avg.load_avg, 1024u);
}

// ---- Load average ---------------------------------------------------------------------

TEST(SchedLoadavg, ConvergesFromBelow)
{
	unsigned long load = 0;
	bool reached = false;
	for (int i = 0; i < 2000; i++) {
		unsigned long next = loadavg_calc(load, EXP_1, 2 * FIXED_1);
		EXPECT_GE(next, load);
		EXPECT_LE(next, 2 * FIXED_1);
		load = next;
		reached |= load == 2 * FIXED_1;
	}
	EXPECT_TRUE(reached);
	// n steps at once are n single steps, within rounding.
	unsigned long one = 1000, many;
	for (int i = 0; i < 12; i++)
		one = loadavg_calc(one, EXP_5, 0);
	many = loadavg_calc_n(1000, EXP_5, 0, 12);
	EXPECT_NEAR((double)many, (double)one, one * 0.01);
}

TEST(SchedLoadavg, SampleAndCatchUp)
{
	jiffies = 10000;
	loadavg_next_sample = jiffies;
	avenrun[0] = avenrun[1] = avenrun[2] = 3 * FIXED_1;
	// A negative folded total samples as 0.
	atomic_long_set(&loadavg_active_tasks, -3);
	sched_loadavg_update(1);
	EXPECT_EQ(avenrun[0], 3 * FIXED_1);  // before the slack: no sample
	jiffies = jiffies + 10;
	sched_loadavg_update(1);
	EXPECT_EQ(avenrun[0], loadavg_calc(3 * FIXED_1, EXP_1, 0));
	EXPECT_EQ(loadavg_next_sample, 10000u + LOADAVG_FREQ);

	// After a minute without samples, one update decays all missed
	// periods and the next sample lies ahead again.
	unsigned long before = avenrun[0];
	jiffies = loadavg_next_sample + 60 * HZ;
	sched_loadavg_update(1);
	EXPECT_TRUE(time_before(jiffies, loadavg_next_sample + 10));
	unsigned int n = 1 + (60 * HZ - LOADAVG_FREQ - 10) / LOADAVG_FREQ;
	EXPECT_EQ(avenrun[0], loadavg_calc_n(loadavg_calc(before, EXP_1, 0), EXP_1, 0, n));

	unsigned long loads[3];
	sched_loadavg_get(loads, 10, 0);
	EXPECT_EQ(loads[2], avenrun[2] + 10);
	atomic_long_set(&loadavg_active_tasks, 0);
}

// ---- CPU time split ---------------------------------------------------------------------

TEST(SchedCputime, ScaleDropsPrecisionOnlyWhenNeeded)
{
	EXPECT_EQ(cputime_scale_stime(3ULL << 32, 5ULL << 32, 6ULL << 32), 10737418240ULL);
	EXPECT_EQ(cputime_scale_stime((1ULL << 40) + 12345, (1ULL << 41) + 999, (1ULL << 41) + 5),
	          1099511640064ULL);
	EXPECT_EQ(cputime_scale_stime(1000, 3000, 2000), 1500u);
}

TEST(SchedCputime, SplitIsMonotonic)
{
	struct prev_cputime prev = {};
	u64 ut, st;

	raw_spin_lock_init(&prev.lock);
	// No user samples: all of the run time is system time.
	cputime_adjust(0, 5 * TICK_NSEC, 80000000, &prev, &ut, &st);
	EXPECT_EQ(ut, 0u);
	EXPECT_EQ(st, 80000000u);
	// Now the samples say all user: system stays, user takes the growth.
	cputime_adjust(7 * TICK_NSEC, 0, 90000000, &prev, &ut, &st);
	EXPECT_EQ(st, 80000000u);
	EXPECT_EQ(ut, 10000000u);
	// A run time that went back returns the last split.
	cputime_adjust(1, 1, 5, &prev, &ut, &st);
	EXPECT_EQ(ut + st, 90000000u);
}

} // namespace
