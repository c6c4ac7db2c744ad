// The scheduler across four CPUs: the secondary CPUs brought up by the SMP
// fixture are made active (the scheduler's hot-plug step) and the domains
// built (the scheduler's SMP start-up); then a real-time queue borrows the
// allowance other CPUs do not use, affinity changes move queued and
// sleeping tasks, wake-ups reach tasks on other CPUs directly and through
// the wake lists, load balancing spreads busy threads that all started on
// one CPU, and real-time and deadline pushing put two tasks on distinct
// CPUs.
#include "ktest.h"
#include "sched_fixture.h"
#include "sched_smp_fixture.h"
#include "log_capture.h"
#include <zorva/kernel.h>
#include <zorva/sched.h>
#include <zorva/completion.h>
#include <zorva/jiffies.h>
#include <asm/smp.h>
#include "../../kernel/sched/sched.h"
#include "../../kernel/sched/deadline.h"
#include "../../kernel/sched/rt.h"

namespace {

// With "sched_debug" (and every log level shown) the tree of each CPU is
// printed as it is attached: a partition of three CPUs, then the default
// one over all active CPUs again.
void domains_cover_all_cpus(struct ktest *t)
{
	KT_EXPECT(t, sched_smp_ready());
	cpumask_var_t *three = sched_domains_alloc(1);
	KT_EXPECT(t, three != nullptr);
	if (!three)
		return;
	cpumask_copy(three[0], cpu_online_mask);
	cpumask_clear_cpu(3, three[0]);
	ktest_log::start();
	sched_domains_repartition(1, three, nullptr);
	KT_EXPECT(t, ktest_log::contains("span: 0-2 (max cpu_capacity = 1024)\n"));
	ktest_log::start();
	sched_domains_repartition(1, nullptr, nullptr);
	ktest_log::stop();
	KT_EXPECT(t, ktest_log::contains("CPU0 attaching sched-domain(s):\n"));
	KT_EXPECT(t, ktest_log::contains("CPU3 attaching sched-domain(s):\n"));
	KT_EXPECT(t, ktest_log::contains(" domain-0: span=0-3 level=MC\n"));
	// Each CPU's groups start with its own.
	KT_EXPECT(t, ktest_log::contains("  groups: 0:{ span=0 }, 1:{ span=1 }, 2:{ span=2 }, 3:{ span=3 }\n"));
	KT_EXPECT(t, ktest_log::contains("  groups: 2:{ span=2 }, 3:{ span=3 }, 0:{ span=0 }, 1:{ span=1 }\n"));
	KT_EXPECT(t, ktest_log::contains("span: 0-3 (max cpu_capacity = 1024)\n"));
	KT_EXPECT(t, !ktest_log::contains("ERROR"));
	KT_EXPECT_EQ(t, num_online_cpus(), 4);
	KT_EXPECT(t, sched_smp_initialised);
	struct root_domain *rd = cpu_rq(0)->rd;
	KT_EXPECT(t, rd != &default_root_domain);
	KT_EXPECT_EQ(t, cpumask_weight(&rd->span), 4);
	KT_EXPECT_EQ(t, cpumask_weight(&rd->online), 4);
	unsigned int cpu;
	for_each_online_cpu(cpu) {
		struct rq *rq = cpu_rq(cpu);
		KT_EXPECT(t, rq->rd == rd);
		KT_EXPECT(t, rq->online);
		struct sched_domain *sd = rq->sd, *top = nullptr;
		KT_EXPECT(t, sd != nullptr);
		for (; sd; sd = sd->parent) {
			KT_EXPECT(t, cpumask_test_cpu(cpu, sched_domain_span(sd)));
			top = sd;
		}
		if (top)
			KT_EXPECT_EQ(t, top->span_size, 4);
		// One cache domain: the CPUs share their last-level cache.
		KT_EXPECT(t, sched_cpus_share_cache((int)cpu, 0));
	}
	KT_EXPECT_EQ(t, dl_bw_cpus(0), 4);
}

struct where {
	struct completion go;
	int cpu_at_start;
	int cpu_after_wake;
};

int record_cpu_fn(void *arg)
{
	static_cast<where *>(arg)->cpu_at_start = (int)smp_processor_id();
	return 0;
}

int sleep_then_record_fn(void *arg)
{
	auto *w = static_cast<where *>(arg);
	w->cpu_at_start = (int)smp_processor_id();
	wait_for_completion(&w->go);
	w->cpu_after_wake = (int)smp_processor_id();
	return 0;
}

// A queued task whose CPU is no longer allowed moves at once; a sleeping
// one only gets the new mask and wakes on an allowed CPU.
void affinity_moves_tasks(struct ktest *t)
{
	KT_EXPECT(t, sched_smp_ready());
	where queued = {}, sleeper = {};
	struct ktest_thread th[2];

	init_completion(&sleeper.go);
	KT_EXPECT(t, ktest_thread_create(&th[1], "sleeper", sleep_then_record_fn, &sleeper));
	ktest_thread_start(&th[1]);
	while (READ_ONCE(th[1].task->state) != TASK_UNINTERRUPTIBLE)
		schedule_preempt_off();
	KT_EXPECT_EQ(t, sleeper.cpu_at_start, (int)smp_processor_id());
	KT_EXPECT_EQ(t, set_cpus_allowed_ptr(th[1].task, cpumask_of(3)), 0);
	KT_EXPECT_EQ(t, (int)task_cpu(th[1].task), (int)smp_processor_id());

	// Queued behind this CPU's runner, which does not give way meanwhile.
	KT_EXPECT(t, ktest_thread_create(&th[0], "queued", record_cpu_fn, &queued));
	ktest_thread_start(&th[0]);
	KT_EXPECT(t, task_on_rq_queued(th[0].task));
	KT_EXPECT_EQ(t, set_cpus_allowed_ptr(th[0].task, cpumask_of(2)), 0);
	KT_EXPECT_EQ(t, (int)task_cpu(th[0].task), 2);
	// A mask with no online CPU is refused.
	struct cpumask none = {};
	KT_EXPECT_EQ(t, set_cpus_allowed_ptr(th[0].task, &none), -EINVAL);

	complete(&sleeper.go);
	KT_EXPECT(t, sched_smp_wait_done(th, 2, 200));
	KT_EXPECT_EQ(t, queued.cpu_at_start, 2);
	KT_EXPECT_EQ(t, sleeper.cpu_after_wake, 3);
	ktest_thread_free(&th[0]);
	ktest_thread_free(&th[1]);
}

struct busy_state {
	unsigned long end;
	unsigned int cpus_seen;
	unsigned int last_cpu;
};

int busy_fn(void *arg)
{
	auto *b = static_cast<busy_state *>(arg);
	while (time_before(jiffies, READ_ONCE(b->end))) {
		unsigned int cpu = smp_processor_id();
		__atomic_fetch_or(&b->cpus_seen, 1U << cpu, __ATOMIC_RELAXED);
		b->last_cpu = cpu;
		cond_resched();
	}
	return 0;
}

// Four busy threads that all start on this CPU end up spread over the CPUs
// by the balancer (nothing places them: each may run only here until all
// are queued).
void balancing_spreads_busy_threads(struct ktest *t)
{
	KT_EXPECT(t, sched_smp_ready());
	constexpr int n = 4;
	busy_state b[n] = {};
	struct ktest_thread th[n];
	unsigned long end = jiffies + 60;

	for (int i = 0; i < n; i++) {
		b[i].end = end;
		KT_EXPECT(t, ktest_thread_create(&th[i], "busy", busy_fn, &b[i]));
		ktest_thread_start(&th[i]);
	}
	for (int i = 0; i < n; i++) {
		KT_EXPECT_EQ(t, (int)task_cpu(th[i].task), (int)smp_processor_id());
		KT_EXPECT_EQ(t, set_cpus_allowed_ptr(th[i].task, cpu_online_mask), 0);
	}
	KT_EXPECT(t, sched_smp_wait_done(th, n, 300));
	unsigned int last = 0, seen = 0;
	for (int i = 0; i < n; i++) {
		last |= 1U << b[i].last_cpu;
		seen |= b[i].cpus_seen;
	}
	// At the end the threads ran on at least three distinct CPUs.
	KT_EXPECT(t, __builtin_popcount(last) >= 3);
	KT_EXPECT_EQ(t, seen, 0xfu);
	for (int i = 0; i < n; i++)
		ktest_thread_free(&th[i]);
}

struct remote_pingpong {
	struct completion ping, pong;
	int rounds[2];
	int cpu_changes;
	int order_errors;
	int turn;
};

constexpr int kRemoteRounds = 200;

int remote_ping_fn(void *arg)
{
	auto *pp = static_cast<remote_pingpong *>(arg);
	unsigned int cpu = smp_processor_id();
	for (int i = 0; i < kRemoteRounds; i++) {
		if (__atomic_load_n(&pp->turn, __ATOMIC_ACQUIRE) != 0)
			pp->order_errors++;
		__atomic_store_n(&pp->turn, 1, __ATOMIC_RELEASE);
		complete(&pp->ping);
		wait_for_completion(&pp->pong);
		pp->rounds[0]++;
		if (smp_processor_id() != cpu)
			pp->cpu_changes++;
	}
	return 0;
}

int remote_pong_fn(void *arg)
{
	auto *pp = static_cast<remote_pingpong *>(arg);
	unsigned int cpu = smp_processor_id();
	for (int i = 0; i < kRemoteRounds; i++) {
		wait_for_completion(&pp->ping);
		if (__atomic_load_n(&pp->turn, __ATOMIC_ACQUIRE) != 1)
			pp->order_errors++;
		__atomic_store_n(&pp->turn, 0, __ATOMIC_RELEASE);
		pp->rounds[1]++;
		if (smp_processor_id() != cpu)
			pp->cpu_changes++;
		complete(&pp->pong);
	}
	return 0;
}

// Two threads bound to CPUs 1 and 2 hand a completion back and forth, each
// waking the other on its CPU: once with the two CPUs sharing their cache
// (the waker queues the task on the target's run queue itself), once as if
// they did not (the task goes on the target's wake list and the reschedule
// interrupt has the target queue it).
void remote_wakeups(struct ktest *t)
{
	KT_EXPECT(t, sched_smp_ready());
	KT_EXPECT(t, sched_feat(SF_TTWU_QUEUE));
	int saved_llc = per_cpu(sched_llc_id, 2);

	static const bool sharing[] = {true, false};
	for (bool shared : sharing) {
		remote_pingpong pp = {};
		struct ktest_thread th[2];

		init_completion(&pp.ping);
		init_completion(&pp.pong);
		per_cpu(sched_llc_id, 2) = shared ? saved_llc : 1000;
		KT_EXPECT_EQ(t, sched_cpus_share_cache(1, 2), shared);
		unsigned int ipis[2] = {arm64_ipi_count(1, IPI_RESCHEDULE), arm64_ipi_count(2, IPI_RESCHEDULE)};

		KT_EXPECT(t, ktest_thread_create(&th[0], "rping", remote_ping_fn, &pp));
		KT_EXPECT(t, ktest_thread_create(&th[1], "rpong", remote_pong_fn, &pp));
		for (int i = 0; i < 2; i++) {
			ktest_thread_start(&th[i]);
			KT_EXPECT_EQ(t, set_cpus_allowed_ptr(th[i].task, cpumask_of(i + 1)), 0);
		}
		KT_EXPECT(t, sched_smp_wait_done(th, 2, 300));
		per_cpu(sched_llc_id, 2) = saved_llc;

		KT_EXPECT_EQ(t, pp.rounds[0], kRemoteRounds);
		KT_EXPECT_EQ(t, pp.rounds[1], kRemoteRounds);
		KT_EXPECT_EQ(t, pp.order_errors, 0);
		KT_EXPECT_EQ(t, pp.cpu_changes, 0);
		// Wake-ups that found their target idle interrupted it.
		KT_EXPECT(t, arm64_ipi_count(1, IPI_RESCHEDULE) != ipis[0]);
		KT_EXPECT(t, arm64_ipi_count(2, IPI_RESCHEDULE) != ipis[1]);
		for (auto &thread : th)
			ktest_thread_free(&thread);
	}
}

struct rt_pair {
	int prio[2];
	int started;
	int cpu[2];
	bool together;
};

struct rt_arg {
	rt_pair *pair;
	int idx;
};

// Each waits (without sleeping) until both run at once.
int rt_pair_fn(void *arg)
{
	auto *a = static_cast<rt_arg *>(arg);
	__atomic_fetch_add(&a->pair->started, 1, __ATOMIC_SEQ_CST);
	unsigned long end = jiffies + 50;
	while (__atomic_load_n(&a->pair->started, __ATOMIC_SEQ_CST) < 2 && time_before(jiffies, end))
		cond_resched();
	a->pair->cpu[a->idx] = (int)smp_processor_id();
	if (__atomic_load_n(&a->pair->started, __ATOMIC_SEQ_CST) == 2)
		a->pair->together = true;
	// Stay until the other one has seen both running.
	end = jiffies + 5;
	while (time_before(jiffies, end))
		cond_resched();
	return 0;
}

// Two FIFO tasks queued on this CPU, both allowed on CPUs 0 and 1: the one
// that waits is pushed to the other CPU, so both run at once.
void rt_push_to_distinct_cpus(struct ktest *t)
{
	KT_EXPECT(t, sched_smp_ready());
	rt_pair pair = {{40, 50}, 0, {-1, -1}, false};
	rt_arg args[2] = {{&pair, 0}, {&pair, 1}};
	struct ktest_thread th[2];
	struct cpumask two = {};

	cpumask_set_cpu(smp_processor_id(), &two);
	cpumask_set_cpu(smp_processor_id() == 1 ? 0 : 1, &two);
	for (int i = 0; i < 2; i++) {
		KT_EXPECT(t, ktest_thread_create(&th[i], "rt-pair", rt_pair_fn, &args[i]));
		struct sched_param p = {pair.prio[i]};
		KT_EXPECT_EQ(t, sched_setscheduler_nocheck(th[i].task, SCHED_FIFO, &p), 0);
		ktest_thread_start(&th[i]);
	}
	// Both wait on this CPU (its runner does not give way meanwhile) before
	// they may use the other.
	for (int i = 0; i < 2; i++) {
		KT_EXPECT_EQ(t, (int)task_cpu(th[i].task), (int)smp_processor_id());
		KT_EXPECT_EQ(t, set_cpus_allowed_ptr(th[i].task, &two), 0);
	}
	KT_EXPECT(t, sched_smp_wait_done(th, 2, 300));
	KT_EXPECT_EQ(t, th[0].result, 0);
	KT_EXPECT_EQ(t, th[1].result, 0);
	KT_EXPECT(t, pair.together);
	KT_EXPECT(t, pair.cpu[0] != pair.cpu[1]);
	KT_EXPECT(t, cpumask_test_cpu((unsigned int)pair.cpu[0], &two));
	KT_EXPECT(t, cpumask_test_cpu((unsigned int)pair.cpu[1], &two));
	// Neither CPU is left marked overloaded.
	KT_EXPECT_EQ(t, atomic_read(&this_rq()->rd->rto_count), 0);
	ktest_thread_free(&th[0]);
	ktest_thread_free(&th[1]);
}

// A task record is freed only once its deadline timers (which hold
// references the hand-made threads do not count) can no longer run.
void wait_dl_timers(struct task_struct *p)
{
	while (hrtimer_active(&p->dl.replenish_timer) || hrtimer_active(&p->dl.inactive_timer)) {
		if (READ_ONCE(this_rq()->nr_running))
			schedule_preempt_off();
		else
			cpu_relax();
	}
}

struct dl_pair {
	struct completion go[2];
	int started;
	int cpu[2];
	bool together;
	int policy_ret[2];
	u64 this_bw_sum;
};

struct dl_arg {
	dl_pair *pair;
	int idx;
};

int dl_pair_fn(void *arg)
{
	auto *a = static_cast<dl_arg *>(arg);
	wait_for_completion(&a->pair->go[a->idx]);
	__atomic_fetch_add(&a->pair->started, 1, __ATOMIC_SEQ_CST);
	unsigned long end = jiffies + 3;
	while (__atomic_load_n(&a->pair->started, __ATOMIC_SEQ_CST) < 2 && time_before(jiffies, end))
		cond_resched();
	a->pair->cpu[a->idx] = (int)smp_processor_id();
	if (__atomic_load_n(&a->pair->started, __ATOMIC_SEQ_CST) == 2)
		a->pair->together = true;
	struct sched_attr normal = {};
	normal.sched_policy = SCHED_NORMAL;
	sched_apply_attr(current, &normal, false, true);
	return 0;
}

// Two deadline tasks woken on this CPU, both allowed on two CPUs: the later
// one is pushed to the other CPU with its utilisation.
void dl_push_to_distinct_cpus(struct ktest *t)
{
	KT_EXPECT(t, sched_smp_ready());
	dl_pair pair = {};
	dl_arg args[2] = {{&pair, 0}, {&pair, 1}};
	struct ktest_thread th[2];
	struct cpumask two = {};
	unsigned int other = smp_processor_id() == 1 ? 0 : 1;

	cpumask_set_cpu(smp_processor_id(), &two);
	cpumask_set_cpu(other, &two);
	for (int i = 0; i < 2; i++) {
		init_completion(&pair.go[i]);
		KT_EXPECT(t, ktest_thread_create(&th[i], "dl-pair", dl_pair_fn, &args[i]));
		ktest_thread_start(&th[i]);
	}
	while (READ_ONCE(th[0].task->state) != TASK_UNINTERRUPTIBLE ||
	       READ_ONCE(th[1].task->state) != TASK_UNINTERRUPTIBLE)
		schedule_preempt_off();
	u64 bw0 = cpu_rq(other)->dl.this_bw;
	for (int i = 0; i < 2; i++) {
		struct sched_attr a = {};
		a.sched_policy = SCHED_DEADLINE;
		a.sched_runtime = 30000000;
		a.sched_deadline = a.sched_period = 100000000 + 1000000 * (u64)i;
		pair.policy_ret[i] = sched_apply_attr(th[i].task, &a, false, true);
		KT_EXPECT_EQ(t, set_cpus_allowed_ptr(th[i].task, &two), 0);
	}
	// Woken where they slept; the second wake-up finds this CPU's queue
	// holding a deadline task and may be placed on the other CPU at once.
	complete(&pair.go[0]);
	complete(&pair.go[1]);
	KT_EXPECT(t, sched_smp_wait_done(th, 2, 300));
	KT_EXPECT_EQ(t, pair.policy_ret[0], 0);
	KT_EXPECT_EQ(t, pair.policy_ret[1], 0);
	KT_EXPECT(t, pair.together);
	KT_EXPECT(t, pair.cpu[0] != pair.cpu[1]);
	// Both left the class: what they counted on the other CPU is gone.
	KT_EXPECT_EQ(t, cpu_rq(other)->dl.this_bw, bw0);
	KT_EXPECT_EQ(t, atomic_read(&this_rq()->rd->dlo_count), 0);
	wait_dl_timers(th[0].task);
	wait_dl_timers(th[1].task);
	ktest_thread_free(&th[0]);
	ktest_thread_free(&th[1]);
}

struct hog_state {
	unsigned long end;
	u64 own_runtime;
	u64 runtime_seen;
};

int rt_hog_fn(void *arg)
{
	auto *h = static_cast<hog_state *>(arg);
	struct sched_param p = {20};
	if (sched_setscheduler_nocheck(current, SCHED_FIFO, &p))
		return -1;
	// Until the queue has borrowed, or for a second: a host that stalls
	// the machine may cost the loop its first throttle in a fixed window.
	while (time_before(jiffies, h->end) && h->runtime_seen <= h->own_runtime) {
		u64 r = READ_ONCE(this_rq()->rt.rt_runtime);
		if (r > h->runtime_seen)
			h->runtime_seen = r;
		cond_resched();
	}
	return 0;
}

// A real-time task looping on one CPU borrows what the other CPUs' queues
// do not use: its queue's allowance grows, the sum stays.
void rt_runtime_borrowed(struct ktest *t)
{
	KT_EXPECT(t, sched_smp_ready());
	struct rt_budget *b = &root_task_group.rt_budget;
	u64 old_period = (u64)b->period_ns, old_runtime = b->runtime_ns;
	KT_EXPECT_EQ(t, rt_group_set_bandwidth(&root_task_group, 100000000, 30000000), 0);
	hrtimer_cancel(&b->period_timer);
	hrtimer_set_expires(&b->period_timer, 0);
	b->timer_active = 0;

	hog_state h = {jiffies + HZ, 30000000ULL, 0};
	struct ktest_thread th;
	KT_EXPECT(t, ktest_thread_create(&th, "rt-borrow", rt_hog_fn, &h));
	KT_EXPECT_EQ(t, set_cpus_allowed_ptr(th.task, cpumask_of(1)), 0);
	ktest_thread_start(&th);
	KT_EXPECT(t, sched_smp_wait_done(&th, 1, 200));
	KT_EXPECT(t, h.runtime_seen > 30000000ULL);
	u64 sum = 0;
	unsigned int cpu;
	for_each_cpu(cpu, &cpu_rq(1)->rd->span)
		sum += root_task_group.rt_rq[cpu]->rt_runtime;
	KT_EXPECT_EQ(t, sum, 4 * 30000000ULL);

	// Its run queue going offline gives back what it borrowed: the others
	// hold their own allowance again and it neither lends nor borrows;
	// online again it starts from its own allowance.
	struct rq *rq1 = cpu_rq(1);
	struct rq_lock_cookie rf;
	rq_lock_irqsave(rq1, &rf);
	rt_runtime_disable(rq1);
	u64 others = 0;
	for_each_cpu(cpu, &rq1->rd->span)
		if (cpu != 1)
			others += root_task_group.rt_rq[cpu]->rt_runtime;
	u64 offline = rq1->rt.rt_runtime;
	rt_runtime_enable(rq1);
	u64 online = rq1->rt.rt_runtime;
	rq_unlock_irqrestore(rq1, &rf);
	KT_EXPECT_EQ(t, others, 3 * 30000000ULL);
	KT_EXPECT_EQ(t, offline, RUNTIME_UNLIMITED);
	KT_EXPECT_EQ(t, online, 30000000ULL);
	KT_EXPECT_EQ(t, rt_group_set_bandwidth(&root_task_group, old_period, old_runtime), 0);
	ktest_thread_free(&th);
}

struct parked {
	struct completion go;
};

int parked_fn(void *arg)
{
	wait_for_completion(&static_cast<parked *>(arg)->go);
	return 0;
}

// The hot-plug steps wait for grace periods: they run in a thread, since
// the runner may not sleep.
int deactivate_cpu3(void *) { return sched_cpu_deactivate_step(3); }
int activate_cpu3(void *) { return sched_cpu_activate_step(3); }

// CPU 3 leaves the active CPUs and comes back through the scheduler's
// hot-plug steps: refused while the admitted deadline utilisation needs it,
// then the domains are rebuilt without it and with it again.
void deactivation_and_activation(struct ktest *t)
{
	KT_EXPECT(t, sched_smp_ready());
	constexpr int n = 4;
	parked p[n];
	struct ktest_thread th[n];
	int admitted = 0;

	for (int i = 0; i < n; i++) {
		init_completion(&p[i].go);
		KT_EXPECT(t, ktest_thread_create(&th[i], "dl-parked", parked_fn, &p[i]));
		ktest_thread_start(&th[i]);
	}
	for (int i = 0; i < n; i++)
		while (READ_ONCE(th[i].task->state) != TASK_UNINTERRUPTIBLE)
			schedule_preempt_off();
	// 4 x 0.8 fits in 4 x 0.95, not in 3 x 0.95.
	for (int i = 0; i < n; i++) {
		struct sched_attr a = {};
		a.sched_policy = SCHED_DEADLINE;
		a.sched_runtime = 80000000;
		a.sched_deadline = a.sched_period = 100000000;
		if (!sched_apply_attr(th[i].task, &a, false, true))
			admitted++;
	}
	KT_EXPECT_EQ(t, admitted, n);
	KT_EXPECT(t, dl_cpu_bw_busy(3) == false);
	KT_EXPECT_EQ(t, ktest_run_in_thread(deactivate_cpu3, nullptr), -EBUSY);
	KT_EXPECT(t, cpu_active(3));
	for (int i = 0; i < n; i++) {
		struct sched_attr normal = {};
		normal.sched_policy = SCHED_NORMAL;
		KT_EXPECT_EQ(t, sched_apply_attr(th[i].task, &normal, false, true), 0);
	}
	// Never queued as deadline tasks: their reservations went at once.
	KT_EXPECT_EQ(t, cpu_rq(0)->rd->dl_bw.total_bw, 0u);

	KT_EXPECT_EQ(t, ktest_run_in_thread(deactivate_cpu3, nullptr), 0);
	KT_EXPECT(t, !cpu_active(3));
	struct root_domain *rd = cpu_rq(0)->rd;
	KT_EXPECT_EQ(t, cpumask_weight(&rd->span), 3);
	KT_EXPECT(t, !cpumask_test_cpu(3, &rd->span));
	KT_EXPECT(t, cpu_rq(3)->sd == nullptr);
	KT_EXPECT(t, !cpumask_test_cpu(3, sched_domain_span(cpu_rq(0)->sd)));
	KT_EXPECT_EQ(t, dl_bw_cpus(0), 3);

	KT_EXPECT_EQ(t, ktest_run_in_thread(activate_cpu3, nullptr), 0);
	KT_EXPECT(t, cpu_active(3));
	rd = cpu_rq(0)->rd;
	KT_EXPECT_EQ(t, cpumask_weight(&rd->span), 4);
	KT_EXPECT(t, cpu_rq(3)->rd == rd);
	KT_EXPECT(t, cpu_rq(3)->online);
	KT_EXPECT(t, cpu_rq(3)->sd != nullptr);

	for (int i = 0; i < n; i++)
		complete(&p[i].go);
	KT_EXPECT(t, sched_smp_wait_done(th, n, 200));
	for (int i = 0; i < n; i++)
		ktest_thread_free(&th[i]);
}

} // namespace

KTEST_SUITE(schedsmp, "schedsmp",
	KTEST_CASE(domains_cover_all_cpus),
	KTEST_CASE(rt_runtime_borrowed),
	KTEST_CASE(dl_push_to_distinct_cpus),
	KTEST_CASE(affinity_moves_tasks),
	KTEST_CASE(remote_wakeups),
	KTEST_CASE(balancing_spreads_busy_threads),
	KTEST_CASE(rt_push_to_distinct_cpus),
	KTEST_CASE(deactivation_and_activation));
