// What a mutex costs without contention: a mutex_lock and mutex_unlock
// pair with the lock validator on (the chain cached after a first pair),
// and the same pair with the validator off for the task. Mutexes may
// sleep, so the pairs run in a thread.
#include "../ktest.h"
#include "bench.h"
#include <zorva/mutex.h>
#include <zorva/lockdep.h>
#include <zorva/debug_locks.h>
#include <zorva/sched.h>

namespace {

constexpr int kPairs = 100;
DEFINE_MUTEX(bench_mutex);

void pairs(void)
{
	mutex_lock(&bench_mutex);
	mutex_unlock(&bench_mutex);
	BENCH_WINDOW_START();
	for (int i = 0; i < kPairs; i++) {
		mutex_lock(&bench_mutex);
		mutex_unlock(&bench_mutex);
	}
	BENCH_WINDOW_STOP();
}

int run_pairs(void *arg)
{
	auto *t = static_cast<struct ktest *>(arg);
	pairs();
	KT_EXPECT_EQ(t, current->lockdep_depth, 0);
	lockdep_off();
	pairs();
	lockdep_on();
	KT_EXPECT(t, !mutex_is_locked(&bench_mutex));
	return 0;
}

void mutex_pairs(struct ktest *t) { KT_EXPECT_EQ(t, ktest_run_in_thread(run_pairs, t), 0); }

} // namespace

KTEST_SUITE(bench_mutex, "bench.mutex", KTEST_CASE(mutex_pairs));
