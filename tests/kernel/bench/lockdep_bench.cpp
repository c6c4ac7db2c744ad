// What the lock validator costs per lock: a spinlock lock and unlock pair
// with the validator on (the chain cached after a first pair), the same
// pair with dependency proving switched off ("lockdep.prove_locking=0":
// still recorded on the held-lock stack), and with the validator off for
// the task (lockdep_off: every entry point returns at once).
#include "../ktest.h"
#include "bench.h"
#include <zorva/spinlock.h>
#include <zorva/lockdep.h>
#include <zorva/debug_locks.h>
#include <zorva/sched.h>

static constexpr int kPairs = 100;
DEFINE_RAW_SPINLOCK(bench_lock);

static void pairs(void)
{
	raw_spin_lock(&bench_lock);
	raw_spin_unlock(&bench_lock);
	BENCH_WINDOW_START();
	for (int i = 0; i < kPairs; i++) {
		raw_spin_lock(&bench_lock);
		raw_spin_unlock(&bench_lock);
	}
	BENCH_WINDOW_STOP();
}

static void spinlock_pairs(struct ktest *t)
{
	pairs();
	KT_EXPECT_EQ(t, current->lockdep_depth, 0);

	int saved = prove_locking;
	prove_locking = 0;
	pairs();
	prove_locking = saved;

	lockdep_off();
	pairs();
	lockdep_on();
	KT_EXPECT_EQ(t, debug_locks, 1);
}

KTEST_SUITE(bench_lockdep, "bench.lockdep", KTEST_CASE(spinlock_pairs));
