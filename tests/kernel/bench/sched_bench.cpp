// Instructions of the scheduler's common paths: a context switch between two
// kernel threads handing a completion back and forth (per switch: the
// wake-up, the sleep and the switch), and the wake-up of a task sleeping on
// the same CPU.
#include "../ktest.h"
#include "../sched_fixture.h"
#include "bench.h"
#include <zorva/sched.h>
#include <zorva/completion.h>
#include "../../../kernel/sched/sched.h"

namespace {

constexpr int kRounds = 100;

struct pingpong {
	struct completion ping, pong;
};

// The window covers kRounds round trips (two switches each) after one that
// warms the path up.
int ping_fn(void *arg)
{
	auto *pp = static_cast<pingpong *>(arg);
	complete(&pp->ping);
	wait_for_completion(&pp->pong);
	BENCH_WINDOW_START();
	for (int i = 0; i < kRounds; i++) {
		complete(&pp->ping);
		wait_for_completion(&pp->pong);
	}
	BENCH_WINDOW_STOP();
	return 0;
}

int pong_fn(void *arg)
{
	auto *pp = static_cast<pingpong *>(arg);
	for (int i = 0; i <= kRounds; i++) {
		wait_for_completion(&pp->ping);
		complete(&pp->pong);
	}
	return 0;
}

void completion_switch(struct ktest *t)
{
	pingpong pp;
	struct ktest_thread th[2];

	init_completion(&pp.ping);
	init_completion(&pp.pong);
	KT_EXPECT(t, ktest_thread_create(&th[0], "ping", ping_fn, &pp));
	KT_EXPECT(t, ktest_thread_create(&th[1], "pong", pong_fn, &pp));
	ktest_thread_start(&th[0]);
	ktest_thread_start(&th[1]);
	KT_EXPECT(t, ktest_threads_wait(th, 2));
	ktest_thread_free(&th[0]);
	ktest_thread_free(&th[1]);
}

// Sleepers that go back to sleep each time they are woken, until told to
// stop.
constexpr int kSleepers = 16;
constexpr int kWakeRounds = 8;

struct sleeper_state {
	volatile bool stop;
};

int sleeper_fn(void *arg)
{
	auto *st = static_cast<sleeper_state *>(arg);
	while (!READ_ONCE(st->stop)) {
		set_current_state(TASK_UNINTERRUPTIBLE);
		if (READ_ONCE(st->stop)) {
			__set_current_state(TASK_RUNNING);
			break;
		}
		schedule();
	}
	return 0;
}

void run_until_idle(void)
{
	while (READ_ONCE(this_rq()->nr_running))
		schedule_preempt_off();
}

// One window per round: kSleepers wake-ups of sleeping tasks.
void wake_sleeping(struct ktest *t)
{
	sleeper_state st = {false};
	struct ktest_thread th[kSleepers];

	for (struct ktest_thread &x : th) {
		KT_EXPECT(t, ktest_thread_create(&x, "sleeper", sleeper_fn, &st));
		ktest_thread_start(&x);
	}
	run_until_idle();
	for (int round = 0; round < kWakeRounds; round++) {
		BENCH_WINDOW_START();
		for (struct ktest_thread &x : th)
			wake_up_process(x.task);
		BENCH_WINDOW_STOP();
		run_until_idle();
	}
	WRITE_ONCE(st.stop, true);
	for (struct ktest_thread &x : th)
		wake_up_process(x.task);
	KT_EXPECT(t, ktest_threads_wait(th, kSleepers));
	for (struct ktest_thread &x : th)
		ktest_thread_free(&x);
}

} // namespace

KTEST_SUITE(bench_sched, "bench.sched", KTEST_CASE(completion_switch), KTEST_CASE(wake_sleeping));
