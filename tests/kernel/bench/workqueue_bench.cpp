// Instructions of the workqueue's paths: a work item queued on a bound
// workqueue and taken back before it ran (the claim, the queueing under the
// pool lock and the grab), and a work item queued and flushed, which the
// pool's kworker runs (the barrier, two wake-ups and two switches included).
// Each window covers kRounds rounds after one that warms the path up; the
// rounds run in a thread of their own, which may sleep.
#include "../ktest.h"
#include "bench.h"
#include <zorva/workqueue.h>

namespace {

constexpr int kRounds = 100;
int runs;

void count_fn(struct work_item *) { runs++; }

int queue_and_take_back(void *arg)
{
	auto *t = static_cast<struct ktest *>(arg);
	struct work_item work;
	INIT_WORK_ONSTACK(&work, count_fn);
	queue_work_on(0, system_wq, &work);
	work_cancel_async(&work);
	BENCH_WINDOW_START();
	for (int i = 0; i < kRounds; i++) {
		queue_work_on(0, system_wq, &work);
		work_cancel_async(&work);
	}
	BENCH_WINDOW_STOP();
	KT_EXPECT_EQ(t, runs, 0);
	destroy_work_on_stack(&work);
	return 0;
}

int queue_and_flush(void *arg)
{
	auto *t = static_cast<struct ktest *>(arg);
	struct work_item work;
	INIT_WORK_ONSTACK(&work, count_fn);
	runs = 0;
	queue_work_on(0, system_wq, &work);
	flush_work(&work);
	BENCH_WINDOW_START();
	for (int i = 0; i < kRounds; i++) {
		queue_work_on(0, system_wq, &work);
		flush_work(&work);
	}
	BENCH_WINDOW_STOP();
	KT_EXPECT_EQ(t, runs, kRounds + 1);
	destroy_work_on_stack(&work);
	return 0;
}

void queue_then_cancel(struct ktest *t) { KT_EXPECT_EQ(t, ktest_run_in_thread(queue_and_take_back, t), 0); }
void queue_then_flush(struct ktest *t) { KT_EXPECT_EQ(t, ktest_run_in_thread(queue_and_flush, t), 0); }

} // namespace

KTEST_SUITE(bench_workqueue, "bench.workqueue",
	KTEST_CASE(queue_then_cancel),
	KTEST_CASE(queue_then_flush));
