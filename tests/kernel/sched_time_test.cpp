// The scheduler under exact virtual time (QEMU's instruction counting, one
// nanosecond per instruction): busy threads on one CPU share it by their
// weights through the tick's preemption; the high-resolution slice timer
// ends slices between ticks; the might-sleep report's once-a-second limit;
// what the tickless code and the CPU-time clocks ask of the scheduler; and
// idle injection.
#include "ktest.h"
#include "sched_fixture.h"
#include "log_capture.h"
#include <zorva/kernel.h>
#include <zorva/sched.h>
#include <zorva/sched_clock.h>
#include <zorva/completion.h>
#include <zorva/spinlock.h>
#include <zorva/jiffies.h>
#include <zorva/hrtimer.h>
#include <zorva/timekeeping.h>
#include <zorva/irqflags.h>
#include "../../kernel/sched/sched.h"
#include "../../kernel/sched/fair.h"
#include "../../kernel/time/timekeeping_internal.h"

namespace {

// --- fair sharing ------------------------------------------------------------------------------

struct busy_until {
	u64 deadline;
};

// Runs until the clock passes the deadline, through a preemption point on
// every pass (kernel code is preempted only there): the tick decides when
// it leaves the CPU.
int busy_fn(void *arg)
{
	auto *b = static_cast<busy_until *>(arg);
	while (sched_clock() < READ_ONCE(b->deadline))
		cond_resched();
	return 0;
}

constexpr int kMaxThreads = 3;

struct share_case {
	int count;
	int nice[kMaxThreads];
	// The weight of each nice level, from the weight table.
	u64 weight[kMaxThreads];
};

// Runs `c.count` busy threads for `span` ns; their run times.
bool run_busy(struct ktest *t, const share_case &c, u64 span, u64 *runtime, u64 *vruntime_spread,
              unsigned long *preemptions)
{
	struct ktest_thread th[kMaxThreads];
	busy_until b = {};

	for (int i = 0; i < c.count; i++)
		if (!ktest_thread_create(&th[i], "busy", busy_fn, &b, nullptr, c.nice[i]))
			return false;
	b.deadline = sched_clock() + span;
	for (int i = 0; i < c.count; i++)
		ktest_thread_start(&th[i]);
	bool finished = ktest_threads_wait(th, c.count);
	KT_EXPECT(t, finished);

	u64 vmin = ~0ULL, vmax = 0;
	*preemptions = 0;
	for (int i = 0; i < c.count; i++) {
		runtime[i] = th[i].task->se.sum_exec_runtime;
		vmin = min(vmin, th[i].task->se.vruntime);
		vmax = max(vmax, th[i].task->se.vruntime);
		*preemptions += th[i].task->nr_involuntary_switches;
		ktest_thread_free(&th[i]);
	}
	*vruntime_spread = vmax - vmin;
	return finished;
}

constexpr u64 kShareSpan = 500 * NSEC_PER_MSEC;

// Each thread's share of the CPU is its weight's share of the total, within
// 4 percentage points (a tick's slice is 2% of the span); their virtual run
// times end within two weighted ticks of each other.
void weighted_shares(struct ktest *t)
{
	static const share_case cases[] = {
		{3, {0, 0, 0}, {1024, 1024, 1024}},
		{2, {0, 5}, {1024, 335}},
		{3, {-5, 0, 5}, {3121, 1024, 335}},
	};

	for (const share_case &c : cases) {
		u64 runtime[kMaxThreads], spread;
		unsigned long preemptions;
		if (!run_busy(t, c, kShareSpan, runtime, &spread, &preemptions))
			return;
		u64 total = 0, total_weight = 0, lightest = ~0ULL;
		for (int i = 0; i < c.count; i++) {
			total += runtime[i];
			total_weight += c.weight[i];
			lightest = min(lightest, c.weight[i]);
		}
		// The span, less what periodic kernel work (the counter refresh)
		// took meanwhile.
		KT_EXPECT(t, total >= kShareSpan - kShareSpan / 100);
		for (int i = 0; i < c.count; i++) {
			// Shares in thousandths: ran vs. weighted.
			u64 ran = runtime[i] * 1000 / total;
			u64 due = c.weight[i] * 1000 / total_weight;
			if (ran + 40 < due || ran > due + 40)
				ktest_fail(t, __FILE__, __LINE__, "nice %d: %llu/1000 of the CPU, due %llu/1000",
				           c.nice[i], ran, due);
		}
		KT_EXPECT(t, spread <= 2 * TICK_NSEC * 1024 / lightest);
		// Equal threads' slices are shorter than a tick: every tick but
		// the last ends a turn, except one that hands the CPU to a kernel
		// thread it woke (the periodic counter refresh, say).
		if (c.weight[0] == lightest && total_weight == c.count * lightest)
			KT_EXPECT(t, preemptions >= kShareSpan / TICK_NSEC - 2);
	}
}

// The length of each thread's first turn on the CPU: from its first
// instruction to the preemption point that let the other run.
struct first_turn {
	busy_until until;
	u64 turn[2];
	int started;
};

int first_turn_fn(void *arg)
{
	auto *f = static_cast<first_turn *>(arg);
	int me = f->started++;
	u64 start = sched_clock();
	f->turn[me] = 0;
	while (sched_clock() < READ_ONCE(f->until.deadline)) {
		u64 now = sched_clock();
		if (cond_resched() && !f->turn[me])
			f->turn[me] = now - start;
	}
	return 0;
}

// With HRTICK on, a slice ends when it is used up, between ticks: each of
// two busy threads first runs half the 6 ms latency, then leaves the CPU.
void hrtick_ends_slices(struct ktest *t)
{
	first_turn f = {};
	struct ktest_thread th[2];

	// Until the start-up's late steps run, the counter becomes the clock
	// source here (in a thread: the switch waits for the other CPUs to
	// stop); the next tick switches the CPU to high-resolution mode.
	if (!hrtimer_cpu_hres_active(smp_processor_id())) {
		ktest_run_in_thread([](void *) { return clocksource_done_booting(); }, nullptr);
		unsigned long start = jiffies;
		while (jiffies - start < 3)
			wfi();
	}
	KT_EXPECT(t, hrtimer_cpu_hres_active(smp_processor_id()));

	u32 saved = sysctl_sched_features;
	WRITE_ONCE(sysctl_sched_features, saved | (1U << SF_HRTICK));
	for (auto &thread : th)
		KT_EXPECT(t, ktest_thread_create(&thread, "sliced", first_turn_fn, &f));
	f.until.deadline = sched_clock() + 50 * NSEC_PER_MSEC;
	for (auto &thread : th)
		ktest_thread_start(&thread);
	KT_EXPECT(t, ktest_threads_wait(th, 2));
	WRITE_ONCE(sysctl_sched_features, saved);
	for (auto &thread : th)
		ktest_thread_free(&thread);

	u64 slice = sysctl_sched_latency / 2;
	for (u64 turn : f.turn) {
		if (turn + 100 * NSEC_PER_USEC < slice || turn > slice + 100 * NSEC_PER_USEC)
			ktest_fail(t, __FILE__, __LINE__, "a first turn of %llu ns, the slice is %llu ns", turn,
			           slice);
	}
}

// --- the might-sleep report's rate limit ------------------------------------------------------

int sleep_in_atomic_fn(void *arg)
{
	auto *posted = static_cast<struct completion *>(arg);
	preempt_disable();
	wait_for_completion(posted);
	preempt_enable();
	return 0;
}

int atomic_sleep_reports(struct completion *posted)
{
	struct ktest_thread th;

	complete(posted);
	ktest_log::start();
	if (!ktest_thread_create(&th, "atomicsleep", sleep_in_atomic_fn, posted))
		return -1;
	ktest_thread_start(&th);
	ktest_threads_wait(&th, 1);
	ktest_log::stop();
	ktest_thread_free(&th);
	return ktest_log::count("BUG: sleeping function called from invalid context");
}

// A second report within a second of the first is left out; one a second
// later is printed.
void might_sleep_rate_limit(struct ktest *t)
{
	struct completion posted;

	init_completion(&posted);
	KT_EXPECT_EQ(t, atomic_sleep_reports(&posted), 1);
	KT_EXPECT_EQ(t, atomic_sleep_reports(&posted), 0);
	unsigned long start = jiffies;
	while (time_before(jiffies, start + HZ))
		wfi();
	KT_EXPECT_EQ(t, atomic_sleep_reports(&posted), 1);
}

// --- what the tick and the CPU-time clocks read -----------------------------------------------

struct runtime_probe {
	u64 before, stored, now;
	struct completion release;
};

// Reads its own run time around a stretch of work: the reading includes the
// slice in progress, which the stored total does not yet.
int runtime_fn(void *arg)
{
	auto *p = static_cast<runtime_probe *>(arg);
	p->before = task_runtime_now(current);
	u64 until = sched_clock() + 2 * NSEC_PER_MSEC;
	while (sched_clock() < until)
		cpu_relax();
	p->stored = current->se.sum_exec_runtime;
	p->now = task_runtime_now(current);
	wait_for_completion(&p->release);
	return 0;
}

void task_runtime_reads(struct ktest *t)
{
	runtime_probe p = {};
	struct ktest_thread th;

	init_completion(&p.release);
	KT_EXPECT(t, ktest_thread_create(&th, "runtime", runtime_fn, &p));
	ktest_thread_start(&th);
	// The runner runs again once the thread sleeps on the completion.
	schedule_preempt_off();
	KT_EXPECT(t, p.now >= p.before + 2 * NSEC_PER_MSEC);
	KT_EXPECT(t, p.now > p.stored);
	// Asleep: exactly its stored total.
	KT_EXPECT_EQ(t, task_runtime_now(th.task), th.task->se.sum_exec_runtime);
	complete(&p.release);
	KT_EXPECT(t, ktest_threads_wait(&th, 1));
	ktest_thread_free(&th);
}

void tickless_queries(struct ktest *t)
{
	struct rq *rq = this_rq();
	unsigned long flags;

	local_irq_save(flags);
	unsigned long saved = rq->last_sched_tick;
	rq->last_sched_tick = jiffies - HZ;
	KT_EXPECT_EQ(t, sched_tick_max_deferment(), 0ULL);
	rq->last_sched_tick = jiffies;
	KT_EXPECT_EQ(t, sched_tick_max_deferment(), (u64)HZ * TICK_NSEC);
	rq->last_sched_tick = saved;
	local_irq_restore(flags);

	// Every CPU idles (the runner is the idle task): the calling CPU.
	KT_EXPECT_EQ(t, sched_nohz_timer_target(), (int)smp_processor_id());
}

// --- idle injection ---------------------------------------------------------------------------

struct injection {
	volatile bool stop;
	volatile unsigned long spins;
	unsigned long spins_during;
	u64 elapsed;
	u32 flags_after;
	int preempt_after;
	bool zero_warned;
};

// A fair thread that counts while it runs.
int spinner_fn(void *arg)
{
	auto *in = static_cast<injection *>(arg);
	while (!in->stop) {
		in->spins = in->spins + 1;
		cond_resched();
	}
	return 0;
}

// A real-time thread bound to its CPU forces it idle for 20 ms, then once
// for 0 ms (a warning; its timer fires at once).
int injector_fn(void *arg)
{
	auto *in = static_cast<injection *>(arg);
	struct sched_param param = {};
	param.sched_priority = 50;
	sched_setscheduler_nocheck(current, SCHED_FIFO, &param);
	current->flags |= TF_NO_SETAFFINITY;

	unsigned long spins = in->spins;
	u64 start = ktime_get_ns();
	play_idle(20);
	in->elapsed = ktime_get_ns() - start;
	in->spins_during = in->spins - spins;
	in->flags_after = current->flags;
	in->preempt_after = preempt_count();

	ktest_log::start();
	play_idle(0);
	ktest_log::stop();
	in->zero_warned = ktest_log::contains("WARNING:");
	in->stop = true;
	return 0;
}

// The injection keeps the CPU idle for its whole duration: the runnable
// fair thread does not run meanwhile; the injector comes back as it was.
void idle_injection(struct ktest *t)
{
	injection in = {};
	struct ktest_thread th[2];

	KT_EXPECT(t, ktest_thread_create(&th[0], "spinner", spinner_fn, &in));
	KT_EXPECT(t, ktest_thread_create(&th[1], "injector", injector_fn, &in));
	ktest_thread_start(&th[0]);
	ktest_thread_start(&th[1]);
	KT_EXPECT(t, ktest_threads_wait(th, 2));
	KT_EXPECT(t, in.elapsed >= 20 * NSEC_PER_MSEC);
	KT_EXPECT(t, in.elapsed < 21 * NSEC_PER_MSEC);
	KT_EXPECT_EQ(t, in.spins_during, 0);
	KT_EXPECT(t, in.spins > 0);
	KT_EXPECT_EQ(t, in.flags_after & TF_IDLE, 0);
	KT_EXPECT_EQ(t, in.preempt_after, 0);
	KT_EXPECT(t, in.zero_warned);
	for (auto &thread : th)
		ktest_thread_free(&thread);
}

} // namespace

KTEST_SUITE(sched_time_share, "sched_time.share", KTEST_CASE(weighted_shares),
            KTEST_CASE(hrtick_ends_slices));
KTEST_SUITE(sched_time_tick, "sched_time.tick", KTEST_CASE(might_sleep_rate_limit),
            KTEST_CASE(task_runtime_reads), KTEST_CASE(tickless_queries),
            KTEST_CASE(idle_injection));
