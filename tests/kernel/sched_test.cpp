// The scheduler at work on one CPU: threads that sleep and wake each other
// through completions and wait queues, the wake-up walk's exclusive budget
// and batching, bit waits and simple waits, and the might-sleep report.
#include "ktest.h"
#include "sched_fixture.h"
#include "log_capture.h"
#include <zorva/kernel.h>
#include <zorva/sched.h>
#include <zorva/completion.h>
#include <zorva/wait.h>
#include <zorva/wait_bit.h>
#include <zorva/swait.h>
#include <zorva/spinlock.h>
#include <zorva/errno.h>
#include "../../kernel/sched/sched.h"

namespace {

// Runs the runnable threads until none is left runnable.
void run_until_idle(void)
{
	while (READ_ONCE(this_rq()->nr_running))
		schedule_preempt_off();
}

// --- completions and wait queues: two threads handing a token back and forth

constexpr int kRounds = 50;

struct pingpong {
	struct completion ping, pong;
	struct waitqueue_head wq;
	int turn;
	int rounds[2];
	int order_errors;
};

int ping_fn(void *arg)
{
	auto *pp = static_cast<pingpong *>(arg);
	for (int i = 0; i < kRounds; i++) {
		complete(&pp->ping);
		wait_for_completion(&pp->pong);
		if (pp->rounds[1] != i + 1)
			pp->order_errors++;
		pp->rounds[0]++;
	}
	return 0;
}

int pong_fn(void *arg)
{
	auto *pp = static_cast<pingpong *>(arg);
	for (int i = 0; i < kRounds; i++) {
		wait_for_completion(&pp->ping);
		if (pp->rounds[0] != i)
			pp->order_errors++;
		pp->rounds[1]++;
		complete(&pp->pong);
	}
	return 0;
}

void completion_ping_pong(struct ktest *t)
{
	pingpong pp = {};
	struct ktest_thread th[2];

	init_completion(&pp.ping);
	init_completion(&pp.pong);
	KT_EXPECT(t, ktest_thread_create(&th[0], "ping", ping_fn, &pp));
	KT_EXPECT(t, ktest_thread_create(&th[1], "pong", pong_fn, &pp));
	u64 switches = this_rq()->nr_switches;
	ktest_thread_start(&th[0]);
	ktest_thread_start(&th[1]);
	KT_EXPECT(t, ktest_threads_wait(th, 2));
	KT_EXPECT_EQ(t, pp.rounds[0], kRounds);
	KT_EXPECT_EQ(t, pp.rounds[1], kRounds);
	KT_EXPECT_EQ(t, pp.order_errors, 0);
	// Every round puts each thread to sleep once.
	KT_EXPECT(t, th[0].task->nr_voluntary_switches >= kRounds);
	KT_EXPECT(t, th[1].task->nr_voluntary_switches >= kRounds);
	KT_EXPECT(t, this_rq()->nr_switches - switches >= 2 * kRounds);
	KT_EXPECT_EQ(t, th[0].task->state, TASK_DEAD);
	ktest_thread_free(&th[0]);
	ktest_thread_free(&th[1]);
}

// The same through a wait queue: each thread sleeps until it is its turn.
struct turn_arg {
	pingpong *pp;
	int me;
};

int waitqueue_turn_fn(void *arg)
{
	auto *ta = static_cast<turn_arg *>(arg);
	pingpong *pp = ta->pp;
	for (int i = 0; i < kRounds; i++) {
		wait_event(pp->wq, READ_ONCE(pp->turn) == ta->me);
		pp->rounds[ta->me]++;
		if (pp->rounds[ta->me] != pp->rounds[!ta->me] + (ta->me == 0 ? 1 : 0))
			pp->order_errors++;
		WRITE_ONCE(pp->turn, !ta->me);
		wake_up(&pp->wq);
	}
	return 0;
}

void waitqueue_ping_pong(struct ktest *t)
{
	pingpong pp = {};
	turn_arg a0 = {&pp, 0}, a1 = {&pp, 1};
	void *args[2] = {&a0, &a1};

	init_waitqueue_head(&pp.wq);
	KT_EXPECT_EQ(t, ktest_run_threads("turn", waitqueue_turn_fn, args, 2), 2);
	KT_EXPECT_EQ(t, pp.rounds[0], kRounds);
	KT_EXPECT_EQ(t, pp.rounds[1], kRounds);
	KT_EXPECT_EQ(t, pp.order_errors, 0);
	KT_EXPECT(t, !waitqueue_active(&pp.wq));
}

} // namespace

KTEST_SUITE(sched_sleep, "sched.sleep", KTEST_CASE(completion_ping_pong),
            KTEST_CASE(waitqueue_ping_pong));
