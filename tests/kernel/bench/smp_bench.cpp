// Instructions of a cross-CPU function call, on the caller: a synchronous
// call of an empty function on another CPU, from the queueing through the
// message to the wait for its completion (counted on the calling vCPU only;
// the run uses exact virtual time, so the count repeats).
#include "../ktest.h"
#include "../smp_fixture.h"
#include "bench.h"
#include <zorva/smp.h>
#include <zorva/cpumask.h>
#include <zorva/sched.h>

static constexpr int kCalls = 100;

static void bench_empty(void *) {}

static void remote_call(struct ktest *t)
{
	KT_EXPECT(t, ktest_secondaries_up());
	preempt_disable();
	int target = (int)cpumask_next(smp_processor_id(), cpu_online_mask);
	if ((unsigned int)target >= nr_cpu_ids)
		target = (int)cpumask_first(cpu_online_mask);
	int failed = smp_call_function_single(target, bench_empty, nullptr, 1);	// warm-up
	BENCH_WINDOW_START();
	for (int i = 0; i < kCalls; i++)
		failed |= smp_call_function_single(target, bench_empty, nullptr, 1);
	BENCH_WINDOW_STOP();
	preempt_enable();
	KT_EXPECT_EQ(t, failed, 0);
	KT_EXPECT(t, (unsigned int)target != smp_processor_id());
}

static const struct ktest_case bench_smp_cases[] = {KTEST_CASE(remote_call)};
static const struct ktest_suite bench_smp_suite __used __section(".ktest.suites") __aligned(8) = {
	"bench.smp", bench_smp_cases, ARRAY_SIZE(bench_smp_cases), nullptr};

static_assert(kCalls == 100, "tools/bench/run-bench.sh divides by 100");
