// What an RCU read section costs in this debugging build: an
// rcu_read_lock/rcu_read_unlock pair with the validator on (it records the
// read side as a recursive reader and checks that RCU watches the CPU),
// and a call_rcu of one callback (queueing only, interrupts off, no lock).
#include "../ktest.h"
#include "bench.h"
#include <zorva/rcupdate.h>
#include <zorva/debug_locks.h>
#include <zorva/sched.h>

static constexpr int kPairs = 100;

static void read_side_pairs(struct ktest *t)
{
	rcu_read_lock();
	rcu_read_unlock();
	BENCH_WINDOW_START();
	for (int i = 0; i < kPairs; i++) {
		rcu_read_lock();
		rcu_read_unlock();
	}
	BENCH_WINDOW_STOP();
	KT_EXPECT_EQ(t, current->lockdep_depth, 0);
	KT_EXPECT_EQ(t, debug_locks, 1);
}

static struct rcu_head heads[kPairs];

static void queueing(struct ktest *t)
{
	BENCH_WINDOW_START();
	for (int i = 0; i < kPairs; i++)
		call_rcu(&heads[i], [](struct rcu_head *) {});
	BENCH_WINDOW_STOP();
	rcu_barrier();
}

KTEST_SUITE_IN_THREADS(bench_rcu, "bench.rcu", KTEST_CASE(read_side_pairs), KTEST_CASE(queueing));
