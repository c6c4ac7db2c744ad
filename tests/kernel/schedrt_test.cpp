// The real-time and deadline classes at work on one CPU: a FIFO task
// preempting a fair one at once, round-robin slices, FIFO tasks untouched by
// the tick, real-time bandwidth throttling, deadline admission, throttling
// and replenishment of a deadline server, the nice value of a real-time
// task, and the priority map following the CPU's real-time level. The tick
// is simulated by calling the scheduler's tick with interrupts off where a
// test counts ticks, so that the real tick cannot interleave.
#include "ktest.h"
#include <zorva/irqflags.h>
#include "sched_fixture.h"
#include "log_capture.h"
#include <zorva/kernel.h>
#include <zorva/sched.h>
#include <zorva/completion.h>
#include <zorva/jiffies.h>
#include <zorva/timekeeping.h>
#include <asm/irqflags.h>
#include <zorva/sched_cpufreq.h>
#include "../../kernel/sched/sched.h"
#include "../../kernel/sched/rt.h"
#include "../../kernel/sched/deadline.h"

namespace {

void run_until_idle(void)
{
	while (READ_ONCE(this_rq()->nr_running))
		schedule_preempt_off();
}

int set_rt(int policy, int prio)
{
	struct sched_param param = {prio};
	return sched_setscheduler_nocheck(current, policy, &param);
}

// One simulated tick for the running task.
void tick_once(void)
{
	unsigned long flags;
	local_irq_save(flags);
	sched_tick();
	local_irq_restore(flags);
}

// --- a FIFO task preempts a fair one at once ------------------------------------------

struct preempt_state {
	struct completion go;
	char order[4];
	int n;
	bool resched_at_wakeup;
};

int fifo_waiter_fn(void *arg)
{
	auto *s = static_cast<preempt_state *>(arg);
	if (set_rt(SCHED_FIFO, 50))
		return -1;
	wait_for_completion(&s->go);
	s->order[s->n++] = 'R';
	return 0;
}

int fair_waker_fn(void *arg)
{
	auto *s = static_cast<preempt_state *>(arg);
	unsigned long flags;
	local_irq_save(flags);
	complete(&s->go);
	// The waker is asked to give way before it takes another step.
	s->resched_at_wakeup = need_resched();
	local_irq_restore(flags);
	cond_resched();
	s->order[s->n++] = 'F';
	return 0;
}

void fifo_preempts_fair(struct ktest *t)
{
	preempt_state s = {};
	struct ktest_thread th[2];

	init_completion(&s.go);
	KT_EXPECT(t, ktest_thread_create(&th[0], "fifo", fifo_waiter_fn, &s));
	KT_EXPECT(t, ktest_thread_create(&th[1], "fair", fair_waker_fn, &s));
	ktest_thread_start(&th[0]);
	run_until_idle();
	KT_EXPECT_EQ(t, th[0].task->policy, SCHED_FIFO);
	KT_EXPECT_EQ(t, th[0].task->prio, 49);
	KT_EXPECT(t, th[0].task->sched_class == &sched_class_rt);
	ktest_thread_start(&th[1]);
	KT_EXPECT(t, ktest_threads_wait(th, 2));
	KT_EXPECT(t, s.resched_at_wakeup);
	KT_EXPECT_EQ(t, s.n, 2);
	KT_EXPECT_EQ(t, s.order[0], 'R');
	KT_EXPECT_EQ(t, s.order[1], 'F');
	KT_EXPECT_EQ(t, th[0].result, 0);
	ktest_thread_free(&th[0]);
	ktest_thread_free(&th[1]);
}

// --- round-robin slices ---------------------------------------------------------------------

struct rr_state {
	struct ktest *t;
	struct completion first_ready;
	struct task_struct *task[2];
	bool b_done;
	int rotations;
	int checks_failed;
};

// The running task's slice runs out now: with an equal task queued it goes
// to the tail and a switch is asked for.
bool slice_expires_and_rotates(struct task_struct *me, struct task_struct *other)
{
	unsigned long flags;
	local_irq_save(flags);
	me->rt.slice_left = 1;
	sched_tick();
	bool resched = need_resched();
	struct list_head *queue = &this_rq()->rt.prio_array.queue[me->prio];
	bool other_first = list_first_entry(queue, struct task_struct, rt.run_link) == other;
	bool me_last = list_last_entry(queue, struct task_struct, rt.run_link) == me;
	bool refilled = me->rt.slice_left == (u32)sched_rr_timeslice;
	local_irq_restore(flags);
	return resched && other_first && me_last && refilled;
}

int rr_a_fn(void *arg)
{
	auto *s = static_cast<rr_state *>(arg);
	s->task[0] = current;
	if (set_rt(SCHED_RR, 20))
		return -1;
	wait_for_completion(&s->first_ready);
	// B runs, rotates to A; A's slice runs out in turn.
	if (!slice_expires_and_rotates(current, s->task[1]))
		s->checks_failed++;
	else
		s->rotations++;
	cond_resched();
	// B finished: alone at its priority, the slice is refilled and nothing
	// is asked of the task.
	if (!s->b_done)
		s->checks_failed++;
	unsigned long flags;
	local_irq_save(flags);
	current->rt.slice_left = 1;
	sched_tick();
	if (need_resched() || current->rt.slice_left != (u32)sched_rr_timeslice)
		s->checks_failed++;
	local_irq_restore(flags);
	return 0;
}

int rr_b_fn(void *arg)
{
	auto *s = static_cast<rr_state *>(arg);
	s->task[1] = current;
	if (set_rt(SCHED_RR, 20))
		return -1;
	complete(&s->first_ready);
	if (!slice_expires_and_rotates(current, s->task[0]))
		s->checks_failed++;
	else
		s->rotations++;
	cond_resched();
	s->b_done = true;
	return 0;
}

void rr_slices_rotate(struct ktest *t)
{
	rr_state s = {};
	struct ktest_thread th[2];

	s.t = t;
	init_completion(&s.first_ready);
	KT_EXPECT(t, ktest_thread_create(&th[0], "rr-a", rr_a_fn, &s));
	KT_EXPECT(t, ktest_thread_create(&th[1], "rr-b", rr_b_fn, &s));
	ktest_thread_start(&th[0]);
	run_until_idle();
	ktest_thread_start(&th[1]);
	KT_EXPECT(t, ktest_threads_wait(th, 2));
	KT_EXPECT_EQ(t, th[0].result, 0);
	KT_EXPECT_EQ(t, th[1].result, 0);
	KT_EXPECT_EQ(t, s.rotations, 2);
	KT_EXPECT_EQ(t, s.checks_failed, 0);
	ktest_thread_free(&th[0]);
	ktest_thread_free(&th[1]);
}

// --- FIFO tasks are not moved by the tick ------------------------------------------------------

struct fifo_tick_state {
	struct completion other_ready;
	int ticks_with_resched;
	bool still_first;
};

int fifo_ticker_fn(void *arg)
{
	auto *s = static_cast<fifo_tick_state *>(arg);
	if (set_rt(SCHED_FIFO, 30))
		return -1;
	wait_for_completion(&s->other_ready);
	for (int i = 0; i < 25; i++) {
		unsigned long flags;
		local_irq_save(flags);
		sched_tick();
		if (need_resched())
			s->ticks_with_resched++;
		local_irq_restore(flags);
	}
	struct list_head *queue = &this_rq()->rt.prio_array.queue[current->prio];
	s->still_first = list_first_entry(queue, struct task_struct, rt.run_link) == current;
	return 0;
}

int fifo_other_fn(void *arg)
{
	auto *s = static_cast<fifo_tick_state *>(arg);
	if (set_rt(SCHED_FIFO, 30))
		return -1;
	complete(&s->other_ready);
	return 0;
}

void fifo_not_moved_by_tick(struct ktest *t)
{
	fifo_tick_state s = {};
	struct ktest_thread th[2];

	init_completion(&s.other_ready);
	KT_EXPECT(t, ktest_thread_create(&th[0], "fifo-tick", fifo_ticker_fn, &s));
	KT_EXPECT(t, ktest_thread_create(&th[1], "fifo-other", fifo_other_fn, &s));
	ktest_thread_start(&th[0]);
	run_until_idle();
	ktest_thread_start(&th[1]);
	KT_EXPECT(t, ktest_threads_wait(th, 2));
	KT_EXPECT_EQ(t, s.ticks_with_resched, 0);
	KT_EXPECT(t, s.still_first);
	ktest_thread_free(&th[0]);
	ktest_thread_free(&th[1]);
}

// --- real-time throttling --------------------------------------------------------------------

struct throttle_state {
	unsigned long fair_count;
	bool rt_done;
	unsigned long fair_before, fair_after;
	bool throttled_seen;
};

int fair_counter_fn(void *arg)
{
	auto *s = static_cast<throttle_state *>(arg);
	while (!READ_ONCE(s->rt_done)) {
		// Running while the real-time task still wants the CPU: its
		// queue is throttled.
		if (s->fair_before && READ_ONCE(this_rq()->rt.rt_throttled))
			s->throttled_seen = true;
		WRITE_ONCE(s->fair_count, s->fair_count + 1);
		cond_resched();
	}
	return 0;
}

// Runs FIFO without sleeping for 150 ms while its queue may use 30 ms of
// each 100 ms period.
int rt_hog_fn(void *arg)
{
	auto *s = static_cast<throttle_state *>(arg);
	if (set_rt(SCHED_FIFO, 10))
		return -1;
	s->fair_before = READ_ONCE(s->fair_count) + 1;
	unsigned long end = jiffies + 15;
	while (time_before(jiffies, end))
		cond_resched();
	s->fair_after = s->fair_count;
	WRITE_ONCE(s->rt_done, true);
	return 0;
}

// The bandwidth settings take a mutex, so they are made from a thread of
// their own: the runner is the idle task, which may not sleep.
template <class F> int in_thread(F fn)
{
	struct call {
		F *fn;
		int ret;
	} c = {&fn, 0};
	int ret = ktest_run_in_thread(
		[](void *arg) {
			auto *c = static_cast<struct call *>(arg);
			c->ret = (*c->fn)();
			return 0;
		},
		&c);
	return ret ? ret : c.ret;
}

int set_bandwidth(u64 period, u64 runtime)
{
	return in_thread([=] { return rt_group_set_bandwidth(&root_task_group, period, runtime); });
}

int bandwidth_update(int period_us, int runtime_us)
{
	return in_thread([=] { return rt_bandwidth_update(period_us, runtime_us); });
}

void rt_throttling(struct ktest *t)
{
	struct rt_budget *b = &root_task_group.rt_budget;
	u64 old_period = (u64)b->period_ns, old_runtime = b->runtime_ns;
	throttle_state s = {};
	struct ktest_thread th[2];

	KT_EXPECT_EQ(t, set_bandwidth(100000000, 30000000), 0);
	// The period timer starts afresh with the new period (not at an expiry
	// an earlier period left).
	hrtimer_cancel(&b->period_timer);
	hrtimer_set_expires(&b->period_timer, 0);
	b->timer_active = 0;
	ktest_log::start();
	KT_EXPECT(t, ktest_thread_create(&th[0], "fair-count", fair_counter_fn, &s));
	KT_EXPECT(t, ktest_thread_create(&th[1], "rt-hog", rt_hog_fn, &s));
	ktest_thread_start(&th[0]);
	ktest_thread_start(&th[1]);
	KT_EXPECT(t, ktest_threads_wait(th, 2));
	ktest_log::stop();
	// The fair task ran while the real-time task still wanted the CPU.
	KT_EXPECT(t, s.fair_after > s.fair_before);
	KT_EXPECT(t, s.throttled_seen);
	KT_EXPECT_EQ(t, ktest_log::count("sched: RT throttling activated\n"), 1);
	KT_EXPECT_EQ(t, set_bandwidth(old_period, old_runtime), 0);
	ktest_thread_free(&th[0]);
	ktest_thread_free(&th[1]);
}

void rt_bandwidth_settings(struct ktest *t)
{
	// The root group's runtime cannot be 0; a runtime beyond the period, a
	// zero period and a ratio above the global one are refused.
	KT_EXPECT_EQ(t, set_bandwidth(1000000000, 0), -EINVAL);
	KT_EXPECT_EQ(t, set_bandwidth(0, 1000), -EINVAL);
	KT_EXPECT_EQ(t, set_bandwidth(1000000, 2000000), -EINVAL);
	KT_EXPECT_EQ(t, set_bandwidth(1000000000, 990000000), -EINVAL);
	KT_EXPECT_EQ(t, rt_group_get_runtime_us(&root_task_group), 950000);
	KT_EXPECT_EQ(t, rt_group_get_period_us(&root_task_group), 1000000);

	// The sysctls: -1 removes the limit, -2 and a zero period are refused
	// and leave the old values.
	KT_EXPECT_EQ(t, bandwidth_update(1000000, -2), -EINVAL);
	KT_EXPECT_EQ(t, bandwidth_update(0, 500000), -EINVAL);
	KT_EXPECT_EQ(t, bandwidth_update(1000000, 2000000), -EINVAL);
	KT_EXPECT_EQ(t, sysctl_sched_rt_runtime, 950000);
	KT_EXPECT_EQ(t, bandwidth_update(1000000, -1), 0);
	KT_EXPECT(t, !rt_bandwidth_enabled());
	KT_EXPECT_EQ(t, this_rq()->rd->dl_bw.bw, DL_BW_UNLIMITED);
	KT_EXPECT_EQ(t, bandwidth_update(1000000, 950000), 0);
	KT_EXPECT_EQ(t, this_rq()->rd->dl_bw.bw, 996147u);

	// The round-robin slice in milliseconds, rounded up to ticks.
	const struct {
		int ms, ticks;
	} slices[] = {{0, 10}, {-5, 10}, {1, 1}, {15, 2}, {100, 10}};
	for (const auto &c : slices) {
		rr_timeslice_update(c.ms);
		KT_EXPECT_EQ(t, sched_rr_timeslice, c.ticks);
	}
}

// --- deadline admission and servers ---------------------------------------------------------------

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

struct sched_attr dl_attr(u64 runtime, u64 deadline, u64 period)
{
	struct sched_attr a = {};
	a.size = SCHED_ATTR_SIZE_VER0;
	a.sched_policy = SCHED_DEADLINE;
	a.sched_runtime = runtime;
	a.sched_deadline = deadline;
	a.sched_period = period;
	return a;
}

struct admission_state {
	struct completion a_in, b_done;
	int a_ret, b_big, b_fit, a_leave, b_bad;
	u64 total_with_a, total_with_both;
};

int dl_a_fn(void *arg)
{
	auto *s = static_cast<admission_state *>(arg);
	auto a = dl_attr(10000000, 100000000, 100000000);
	s->a_ret = sched_apply_attr(current, &a, false, true);
	s->total_with_a = this_rq()->rd->dl_bw.total_bw;
	complete(&s->a_in);
	wait_for_completion(&s->b_done);
	struct sched_attr normal = {};
	normal.sched_policy = SCHED_NORMAL;
	s->a_leave = sched_apply_attr(current, &normal, false, true);
	return 0;
}

int dl_b_fn(void *arg)
{
	auto *s = static_cast<admission_state *>(arg);
	wait_for_completion(&s->a_in);
	// 0.1 admitted: 0.9 more does not fit in 0.95 of one CPU; 0.8 does.
	auto big = dl_attr(90000000, 100000000, 100000000);
	s->b_big = sched_apply_attr(current, &big, false, true);
	auto bad = dl_attr(1023, 100000, 100000);
	s->b_bad = sched_apply_attr(current, &bad, false, true);
	auto fit = dl_attr(80000000, 100000000, 100000000);
	s->b_fit = sched_apply_attr(current, &fit, false, true);
	s->total_with_both = this_rq()->rd->dl_bw.total_bw;
	struct sched_attr normal = {};
	normal.sched_policy = SCHED_NORMAL;
	sched_apply_attr(current, &normal, false, true);
	complete(&s->b_done);
	return 0;
}

void dl_admission(struct ktest *t)
{
	admission_state s = {};
	struct ktest_thread th[2];
	u64 base = this_rq()->rd->dl_bw.total_bw;

	init_completion(&s.a_in);
	init_completion(&s.b_done);
	KT_EXPECT(t, ktest_thread_create(&th[0], "dl-a", dl_a_fn, &s));
	KT_EXPECT(t, ktest_thread_create(&th[1], "dl-b", dl_b_fn, &s));
	ktest_thread_start(&th[0]);
	ktest_thread_start(&th[1]);
	KT_EXPECT(t, ktest_threads_wait(th, 2));
	KT_EXPECT_EQ(t, s.a_ret, 0);
	KT_EXPECT_EQ(t, s.total_with_a - base, 104857u);
	KT_EXPECT_EQ(t, s.b_big, -EBUSY);
	KT_EXPECT_EQ(t, s.b_bad, -EINVAL);
	KT_EXPECT_EQ(t, s.b_fit, 0);
	KT_EXPECT_EQ(t, s.total_with_both - base, 104857u + 838860u);
	KT_EXPECT_EQ(t, s.a_leave, 0);
	// Both left the class: their reservations went at their 0-lag times,
	// which have passed once the tasks are gone.
	unsigned long end = jiffies + 30;
	while (this_rq()->rd->dl_bw.total_bw != base && time_before(jiffies, end))
		schedule_preempt_off();
	KT_EXPECT_EQ(t, this_rq()->rd->dl_bw.total_bw, base);
	KT_EXPECT_EQ(t, this_rq()->dl.this_bw, 0u);
	KT_EXPECT_EQ(t, this_rq()->dl.running_bw, 0u);
	wait_dl_timers(th[0].task);
	wait_dl_timers(th[1].task);
	ktest_thread_free(&th[0]);
	ktest_thread_free(&th[1]);
}

struct dl_run_state {
	unsigned long fair_count;
	bool dl_done;
	struct task_struct *dl_task;
	unsigned long fair_before, fair_after;
	u64 first_deadline, last_deadline;
	u64 ran_ns, elapsed_ns;
	int ret;
	bool throttled_seen;
};

int fair_dl_counter_fn(void *arg)
{
	auto *s = static_cast<dl_run_state *>(arg);
	while (!READ_ONCE(s->dl_done)) {
		// Running while the server still wants the CPU: it is throttled.
		struct task_struct *dl = READ_ONCE(s->dl_task);
		if (dl && READ_ONCE(dl->dl.throttled))
			s->throttled_seen = true;
		WRITE_ONCE(s->fair_count, s->fair_count + 1);
		cond_resched();
	}
	return 0;
}

// A server of 10 ms every 50 ms that never sleeps for 200 ms.
int dl_loop_fn(void *arg)
{
	auto *s = static_cast<dl_run_state *>(arg);
	auto a = dl_attr(10000000, 50000000, 50000000);
	s->ret = sched_apply_attr(current, &a, false, true);
	if (s->ret)
		return -1;
	s->first_deadline = current->dl.deadline;
	s->fair_before = s->fair_count;
	u64 ran0 = current->se.sum_exec_runtime;
	u64 start = ktime_get_ns();
	WRITE_ONCE(s->dl_task, current);
	unsigned long end = jiffies + 20;
	while (time_before(jiffies, end))
		cond_resched();
	WRITE_ONCE(s->dl_task, nullptr);
	s->ran_ns = task_runtime_now(current) - ran0;
	s->elapsed_ns = ktime_get_ns() - start;
	s->last_deadline = current->dl.deadline;
	s->fair_after = s->fair_count;
	WRITE_ONCE(s->dl_done, true);
	struct sched_attr normal = {};
	normal.sched_policy = SCHED_NORMAL;
	sched_apply_attr(current, &normal, false, true);
	return 0;
}

void dl_server_throttles(struct ktest *t)
{
	dl_run_state s = {};
	struct ktest_thread th[2];

	KT_EXPECT(t, ktest_thread_create(&th[0], "fair-dl", fair_dl_counter_fn, &s));
	KT_EXPECT(t, ktest_thread_create(&th[1], "dl-loop", dl_loop_fn, &s));
	ktest_thread_start(&th[0]);
	ktest_thread_start(&th[1]);
	KT_EXPECT(t, ktest_threads_wait(th, 2));
	KT_EXPECT_EQ(t, s.ret, 0);
	KT_EXPECT(t, s.throttled_seen);
	KT_EXPECT(t, s.fair_after > s.fair_before);
	// About 4 periods passed: the deadline moved on by at least 3, and the
	// server got about 10 ms of each (a tick of overrun at most each time).
	// A host that stalls the machine stretches the run, not the throttled
	// time: the server spent at least 3 periods' worth of 30 ms throttled
	// (of the 40 ms it would be), however long the loop took.
	KT_EXPECT(t, s.last_deadline - s.first_deadline >= 3 * 50000000ULL);
	KT_EXPECT(t, s.ran_ns >= 20000000ULL);
	KT_EXPECT(t, s.ran_ns + 3 * 30000000ULL <= s.elapsed_ns);
	wait_dl_timers(th[1].task);
	ktest_thread_free(&th[0]);
	ktest_thread_free(&th[1]);
}

// --- nice of a real-time task; the priority map ---------------------------------------------------

struct nice_state {
	int static_before, static_after, prio_after;
	int level_while_fifo, level_after;
};

int nice_fifo_fn(void *arg)
{
	auto *s = static_cast<nice_state *>(arg);
	if (set_rt(SCHED_FIFO, 40))
		return -1;
	struct rq *rq = this_rq();
	s->level_while_fifo = rq->rd->cpupri.cpu_level[rq->cpu];
	s->static_before = current->static_prio;
	set_user_nice(current, 5);
	s->static_after = current->static_prio;
	s->prio_after = current->prio;
	// Back to fair: the stored nice applies.
	struct sched_param p = {0};
	sched_setscheduler_nocheck(current, SCHED_NORMAL, &p);
	s->level_after = rq->rd->cpupri.cpu_level[rq->cpu];
	return current->static_prio == NICE_TO_PRIO(5) ? 0 : -1;
}

void nice_of_fifo_task(struct ktest *t)
{
	nice_state s = {};
	void *args[1] = {&s};

	KT_EXPECT_EQ(t, ktest_run_threads("nice-fifo", nice_fifo_fn, args, 1), 1);
	KT_EXPECT_EQ(t, s.static_before, NICE_TO_PRIO(0));
	KT_EXPECT_EQ(t, s.static_after, NICE_TO_PRIO(5));
	KT_EXPECT_EQ(t, s.prio_after, 59);
	KT_EXPECT_EQ(t, s.level_while_fifo, cpupri_level_of(59));
	KT_EXPECT_EQ(t, s.level_after, CPUPRI_NORMAL);
}

// --- priority inheritance ---------------------------------------------------------------------

struct pi_state {
	struct task_struct *waiter;
	int class_while_boosted;
	int prio_while_boosted;
	int prio_after_lower;
	int class_after_deboost;
	int prio_after_deboost;
	int dl_boosted_flag;
	bool dl_class_while_boosted;
	int dl_class_after;
};

int class_id(const struct sched_class_ops *c)
{
	if (c == &sched_class_deadline)
		return 'D';
	if (c == &sched_class_rt)
		return 'R';
	if (c == &sched_class_fair)
		return 'F';
	return '?';
}

void set_pi(struct task_struct *p, struct task_struct *top)
{
	unsigned long flags;
	raw_spin_lock_irqsave(&p->pi_lock, flags);
	sched_set_pi_prio(p, top);
	raw_spin_unlock_irqrestore(&p->pi_lock, flags);
}

// A fair holder boosted by a FIFO waiter runs real-time; given a lower
// real-time priority of its own it keeps the boost; deboosted it returns to
// its own priority. A deadline waiter makes it a boosted deadline task.
int pi_holder_fn(void *arg)
{
	auto *s = static_cast<pi_state *>(arg);
	set_pi(current, s->waiter);
	s->class_while_boosted = class_id(current->sched_class);
	s->prio_while_boosted = current->prio;
	struct sched_param low = {5};
	sched_setscheduler_nocheck(current, SCHED_FIFO, &low);
	s->prio_after_lower = current->prio;
	set_pi(current, nullptr);
	s->class_after_deboost = class_id(current->sched_class);
	s->prio_after_deboost = current->prio;
	struct sched_param none = {0};
	sched_setscheduler_nocheck(current, SCHED_NORMAL, &none);

	struct task_struct dl_waiter = {};
	dl_waiter.prio = -1;
	dl_waiter.normal_prio = -1;
	dl_waiter.dl.max_runtime = 1000000;
	dl_waiter.dl.rel_deadline = dl_waiter.dl.period = 10000000;
	set_pi(current, &dl_waiter);
	s->dl_class_while_boosted = current->sched_class == &sched_class_deadline;
	s->dl_boosted_flag = current->dl.boosted;
	set_pi(current, nullptr);
	s->dl_class_after = class_id(current->sched_class);
	return 0;
}

void priority_inheritance(struct ktest *t)
{
	struct task_struct waiter = {};
	pi_state s = {};
	void *args[1] = {&s};

	waiter.prio = 20;
	waiter.normal_prio = 20;
	s.waiter = &waiter;
	KT_EXPECT_EQ(t, ktest_run_threads("pi-holder", pi_holder_fn, args, 1), 1);
	KT_EXPECT_EQ(t, s.class_while_boosted, 'R');
	KT_EXPECT_EQ(t, s.prio_while_boosted, 20);
	// FIFO 5 is priority 94, below the boost of 20: the boost stays.
	KT_EXPECT_EQ(t, s.prio_after_lower, 20);
	KT_EXPECT_EQ(t, s.class_after_deboost, 'R');
	KT_EXPECT_EQ(t, s.prio_after_deboost, 94);
	KT_EXPECT(t, s.dl_class_while_boosted);
	KT_EXPECT_EQ(t, s.dl_boosted_flag, 1);
	KT_EXPECT_EQ(t, s.dl_class_after, 'F');
}

// --- waiting until a task is off its CPU ----------------------------------------------------------

struct inactive_state {
	struct completion go;
};

int sleeper_fn(void *arg)
{
	wait_for_completion(&static_cast<inactive_state *>(arg)->go);
	return 0;
}

void wait_task_inactive(struct ktest *t)
{
	inactive_state s;
	struct ktest_thread th;

	init_completion(&s.go);
	KT_EXPECT(t, ktest_thread_create(&th, "sleeper", sleeper_fn, &s));
	ktest_thread_start(&th);
	run_until_idle();
	// Asleep in the expected state: a switch count with bit 63 set.
	unsigned long n = sched_wait_task_inactive(th.task, TASK_UNINTERRUPTIBLE);
	KT_EXPECT(t, n & (1UL << 63));
	KT_EXPECT_EQ(t, n & ~(1UL << 63), th.task->nr_voluntary_switches);
	KT_EXPECT_EQ(t, sched_wait_task_inactive(th.task, TASK_INTERRUPTIBLE), 0);
	KT_EXPECT(t, sched_wait_task_inactive(th.task, 0) != 0);
	complete(&s.go);
	KT_EXPECT(t, ktest_threads_wait(&th, 1));
	ktest_thread_free(&th);
}

// --- frequency-update hooks ----------------------------------------------------------------------

struct freq_probe {
	struct freq_update_record rec;
	unsigned int calls;
	unsigned int rt_calls;
};

void freq_probe_fn(struct freq_update_record *rec, u64 time, unsigned int flags)
{
	auto *p = container_of(rec, struct freq_probe, rec);
	p->calls++;
	if (flags & SCHED_CPUFREQ_RT)
		p->rt_calls++;
}

int rt_runner_fn(void *arg)
{
	if (set_rt(SCHED_FIFO, 60))
		return -1;
	for (int i = 0; i < 5; i++)
		tick_once();
	return 0;
}

void frequency_hooks(struct ktest *t)
{
	static freq_probe probe, second;
	int cpu = (int)smp_processor_id();

	probe = {};
	second = {};
	cpufreq_add_update_util_hook(cpu, &probe.rec, freq_probe_fn);
	// A second hook for the CPU warns and is not installed.
	ktest_log::start();
	cpufreq_add_update_util_hook(cpu, &second.rec, freq_probe_fn);
	ktest_log::stop();
	KT_EXPECT(t, per_cpu(freq_update_hook, cpu) == &probe.rec);
	KT_EXPECT(t, ktest_log::contains("WARNING"));
	void *args[1] = {nullptr};
	KT_EXPECT_EQ(t, ktest_run_threads("rt-freq", rt_runner_fn, args, 1), 1);
	cpufreq_remove_update_util_hook(cpu);
	KT_EXPECT(t, per_cpu(freq_update_hook, cpu) == nullptr);
	KT_EXPECT(t, probe.rt_calls >= 1);
	KT_EXPECT_EQ(t, second.calls, 0u);
}

} // namespace

KTEST_SUITE(schedrt_rt, "schedrt.rt",
	KTEST_CASE(priority_inheritance),
	KTEST_CASE(wait_task_inactive),
	KTEST_CASE(frequency_hooks),
	KTEST_CASE(fifo_preempts_fair),
	KTEST_CASE(rr_slices_rotate),
	KTEST_CASE(fifo_not_moved_by_tick),
	KTEST_CASE(rt_throttling),
	KTEST_CASE(rt_bandwidth_settings),
	KTEST_CASE(nice_of_fifo_task));

KTEST_SUITE(schedrt_dl, "schedrt.dl",
	KTEST_CASE(dl_admission),
	KTEST_CASE(dl_server_throttles));
