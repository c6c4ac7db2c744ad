// Saturating reference counts: every saturation event with its message
// (once per kind, then silence), the decrements that take a lock only for
// the last reference, and concurrent use.
#include <atomic>
#include <string>
#include <thread>
#include <vector>
#include <gtest/gtest.h>
#include "support/host_support.h"
#include <zorva/refcount.h>
#include <zorva/mutex.h>
#include <zorva/spinlock.h>

namespace {

const int saturated = REFCOUNT_SATURATED;

int count_of(const refcount_t &r) { return r.refs.counter; }

// The message, then the warning report.
::testing::AssertionResult warned_with(const char *message)
{
	const std::string &log = host_log();
	std::string line = std::string(message) + "\n";
	if (log.compare(0, line.size(), line) != 0)
		return ::testing::AssertionFailure() << "log is '" << log << "'";
	if (log.find("WARNING: at ", line.size()) != line.size())
		return ::testing::AssertionFailure() << "no warning report after the message: '" << log << "'";
	return ::testing::AssertionSuccess();
}

} // namespace

// The warned-once flags live for the whole run, so the events are taken in
// one fixed order: each first event of a kind reports, its repeat is silent.
TEST(Refcount, SaturationEventsReportOncePerKind)
{
	struct Step {
		const char *what;
		int start;
		void (*op)(refcount_t *);
		const char *message; // null: nothing is printed
		int end;
	} steps[] = {
	        {"inc on 0", 0, [](refcount_t *r) { refcount_inc(r); },
	         "refcount_t: addition on 0; use-after-free.", saturated},
	        {"inc on 0 again", 0, [](refcount_t *r) { refcount_inc(r); }, nullptr, saturated},
	        {"inc at the top", 0x7fffffff, [](refcount_t *r) { refcount_inc(r); },
	         "refcount_t: saturated; leaking memory.", saturated},
	        {"add past the top", 0x70000000, [](refcount_t *r) { refcount_add(0x10000000, r); },
	         nullptr, saturated},
	        // Same text, its own flag.
	        {"inc_not_zero at the top", 0x7fffffff,
	         [](refcount_t *r) { EXPECT_TRUE(refcount_inc_not_zero(r)); },
	         "refcount_t: saturated; leaking memory.", saturated},
	        {"inc_not_zero on saturated", saturated,
	         [](refcount_t *r) { EXPECT_TRUE(refcount_inc_not_zero(r)); }, nullptr, saturated},
	        {"dec to 0", 1, [](refcount_t *r) { refcount_dec(r); },
	         "refcount_t: decrement hit 0; leaking memory.", saturated},
	        {"dec_and_test on saturated", saturated,
	         [](refcount_t *r) { EXPECT_FALSE(refcount_dec_and_test(r)); },
	         "refcount_t: underflow; use-after-free.", saturated},
	        {"sub_and_test below 0", 2, [](refcount_t *r) { EXPECT_FALSE(refcount_sub_and_test(3, r)); },
	         nullptr, saturated},
	        // refcount_dec_not_one has a flag of its own for the same text.
	        {"dec_not_one on 0", 0, [](refcount_t *r) { EXPECT_TRUE(refcount_dec_not_one(r)); },
	         "refcount_t: underflow; use-after-free.", 0},
	        {"dec_not_one on 0 again", 0, [](refcount_t *r) { EXPECT_TRUE(refcount_dec_not_one(r)); },
	         nullptr, 0},
	        {"unknown kind", 5,
	         [](refcount_t *r) { refcount_warn_saturate(r, (enum refcount_saturation_type)9); },
	         "refcount_t: unknown saturation event!?.", saturated},
	};
	for (const auto &s : steps) {
		refcount_t r = REFCOUNT_INIT(s.start);
		host_log().clear();
		s.op(&r);
		EXPECT_EQ(count_of(r), s.end) << s.what;
		if (s.message) {
			EXPECT_TRUE(warned_with(s.message)) << s.what;
		} else {
			EXPECT_EQ(host_log(), "") << s.what;
		}
	}
}

TEST(Refcount, OrdinaryUse)
{
	refcount_t r = REFCOUNT_INIT(1);
	host_log().clear();
	refcount_inc(&r);
	refcount_add(3, &r);
	EXPECT_EQ(refcount_read(&r), 5U);
	EXPECT_TRUE(refcount_inc_not_zero(&r));
	EXPECT_FALSE(refcount_sub_and_test(5, &r));
	EXPECT_TRUE(refcount_dec_if_one(&r));
	EXPECT_EQ(refcount_read(&r), 0U);
	refcount_set(&r, 2);
	EXPECT_FALSE(refcount_dec_if_one(&r));
	EXPECT_EQ(refcount_read(&r), 2U);
	refcount_dec(&r);
	EXPECT_TRUE(refcount_dec_and_test(&r));
	EXPECT_FALSE(refcount_inc_not_zero(&r));
	EXPECT_EQ(refcount_read(&r), 0U);

	// dec_not_one: saturated stays put, 1 refuses, others drop by one.
	refcount_set(&r, saturated);
	EXPECT_TRUE(refcount_dec_not_one(&r));
	EXPECT_EQ(count_of(r), saturated);
	refcount_set(&r, 1);
	EXPECT_FALSE(refcount_dec_not_one(&r));
	EXPECT_EQ(refcount_read(&r), 1U);
	refcount_set(&r, 7);
	EXPECT_TRUE(refcount_dec_not_one(&r));
	EXPECT_EQ(refcount_read(&r), 6U);
	EXPECT_EQ(host_log(), "");
}

TEST(Refcount, DecAndLockTakesTheLockOnlyForTheLast)
{
	DEFINE_SPINLOCK(lock);
	DEFINE_MUTEX(mutex);
	unsigned long flags = 0;
	refcount_t r = REFCOUNT_INIT(2);

	EXPECT_FALSE(refcount_dec_and_lock(&r, &lock));
	EXPECT_FALSE(spin_is_locked(&lock));
	EXPECT_EQ(refcount_read(&r), 1U);
	EXPECT_TRUE(refcount_dec_and_lock(&r, &lock));
	EXPECT_TRUE(spin_is_locked(&lock));
	EXPECT_EQ(refcount_read(&r), 0U);
	spin_unlock(&lock);

	refcount_set(&r, 2);
	EXPECT_FALSE(refcount_dec_and_lock_irqsave(&r, &lock, &flags));
	EXPECT_FALSE(spin_is_locked(&lock));
	EXPECT_TRUE(refcount_dec_and_lock_irqsave(&r, &lock, &flags));
	EXPECT_TRUE(spin_is_locked(&lock));
	spin_unlock_irqrestore(&lock, flags);

	refcount_set(&r, 2);
	EXPECT_FALSE(refcount_dec_and_mutex_lock(&r, &mutex));
	EXPECT_FALSE(mutex_is_locked(&mutex));
	EXPECT_TRUE(refcount_dec_and_mutex_lock(&r, &mutex));
	EXPECT_TRUE(mutex_is_locked(&mutex));
	mutex_unlock(&mutex);
}

TEST(Refcount, ConcurrentGetsAndPutsReleaseExactlyOnce)
{
	for (int round = 0; round < 20; round++) {
		refcount_t r = REFCOUNT_INIT(1);
		DEFINE_SPINLOCK(lock);
		std::atomic<int> released{0};
		std::vector<std::thread> pool;
		for (int t = 0; t < 8; t++)
			pool.emplace_back([&] {
				for (int i = 0; i < 1000; i++) {
					if (!refcount_inc_not_zero(&r))
						continue;
					if (refcount_dec_and_lock(&r, &lock)) {
						released++;
						spin_unlock(&lock);
					}
				}
			});
		for (auto &t : pool)
			t.join();
		EXPECT_EQ(released.load(), 0);
		EXPECT_TRUE(refcount_dec_and_test(&r));
	}
}
