// The atomic-operation self-test, run as its initcall would run it: every
// check holds on this CPU and the success line is printed.
#include "ktest.h"
#include "log_capture.h"
#include <zorva/atomic.h>

static void self_test_passes(struct ktest *t)
{
	ktest_log::start();
	KT_EXPECT_EQ(t, atomic64_self_test(), 0);
	ktest_log::stop();
	KT_EXPECT(t, ktest_log::find("atomic64_test: passed\n") != nullptr);
	KT_EXPECT(t, ktest_log::find("WARNING") == nullptr);
}

// The helpers whose truth value must come from the whole 64-bit value.
static void conditional_helpers(struct ktest *t)
{
	atomic64_t v;
	atomic64_set(&v, 0x100000000LL);
	KT_EXPECT(t, atomic64_inc_not_zero(&v));
	KT_EXPECT_EQ(t, atomic64_read(&v), 0x100000001LL);
	atomic64_set(&v, 0x100000000LL);
	KT_EXPECT_EQ(t, atomic64_dec_if_positive(&v), 0xffffffffLL);
	atomic_t w = ATOMIC_INIT(5);
	KT_EXPECT_EQ(t, atomic_fetch_andnot_release(4, &w), 5);
	KT_EXPECT_EQ(t, atomic_read(&w), 1);
	KT_EXPECT_EQ(t, atomic_cmpxchg_acquire(&w, 1, 9), 1);
	KT_EXPECT_EQ(t, atomic_read(&w), 9);
}

KTEST_SUITE(atomic, "atomic",
	KTEST_CASE(self_test_passes),
	KTEST_CASE(conditional_helpers));
