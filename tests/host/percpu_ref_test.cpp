// Per-CPU reference counts and tag pools on the host, where threads stand
// for CPUs (each thread gets a CPU number of its own) and the RCU stand-in
// ends a grace period when the test says so: the collapse of per-CPU
// counters into the shared count on kill, release exactly once after the
// last put, the confirmation order, re-initialisation, and the tag pool's
// per-CPU lists, stealing, exhaustion and limits.
#include <atomic>
#include <set>
#include <thread>
#include <vector>
#include <gtest/gtest.h>
#include "support/host_support.h"
#include <zorva/percpu-refcount.h>
#include <zorva/percpu_ida.h>
#include <zorva/sched.h>
#include <zorva/errno.h>

namespace {

int releases;
void count_release(struct percpu_ref *) { releases++; }

int confirms;
int releases_at_confirm;
void confirm(struct percpu_ref *)
{
	confirms++;
	releases_at_confirm = releases;
}

// Runs fn on a thread of its own: another CPU.
template <class F> void on_other_cpu(F fn) { std::thread(fn).join(); }

constexpr unsigned long kBias = 1UL << 63;

TEST(PercpuRef, KillCollapsesPerCpuCountsAndReleasesOnce)
{
	struct percpu_ref ref;
	releases = confirms = 0;
	ASSERT_EQ(percpu_ref_init(&ref, count_release, 0, GFP_KERNEL), 0);
	EXPECT_EQ((unsigned long)ref.count.counter, kBias + 1);
	EXPECT_FALSE(percpu_ref_is_zero(&ref));

	// A get on one CPU and its put on another: one slot goes to 1, the
	// other wraps to all ones.
	percpu_ref_get(&ref);
	on_other_cpu([&] { percpu_ref_put(&ref); });
	on_other_cpu([&] { percpu_ref_get(&ref); });
	EXPECT_TRUE(percpu_ref_tryget_live(&ref));

	percpu_ref_kill_and_confirm(&ref, confirm);
	EXPECT_TRUE(percpu_ref_is_dying(&ref));
	EXPECT_FALSE(percpu_ref_tryget_live(&ref));
	// Until the grace period nothing is folded or confirmed.
	EXPECT_EQ(confirms, 0);
	EXPECT_EQ(releases, 0);
	host_rcu_flush();
	EXPECT_EQ(confirms, 1);
	EXPECT_EQ(releases_at_confirm, 0);
	// Two references remain (the get from the other CPU and the tryget).
	EXPECT_EQ(ref.count.counter, 2);
	percpu_ref_put(&ref);
	EXPECT_EQ(releases, 0);
	percpu_ref_put(&ref);
	EXPECT_EQ(releases, 1);
	EXPECT_TRUE(percpu_ref_is_zero(&ref));
	percpu_ref_exit(&ref);
	EXPECT_EQ(ref.percpu_count_ptr, 3UL);
	percpu_ref_exit(&ref);
}

TEST(PercpuRef, LastPutBeforeTheGracePeriodReleasesAfterIt)
{
	struct percpu_ref ref;
	releases = 0;
	ASSERT_EQ(percpu_ref_init(&ref, count_release, 0, GFP_KERNEL), 0);
	percpu_ref_kill(&ref);
	// The switch holds a reference of its own until it is confirmed.
	EXPECT_EQ(releases, 0);
	host_rcu_flush();
	EXPECT_EQ(releases, 1);
	percpu_ref_exit(&ref);
}

TEST(PercpuRef, AtomicModeNeedsNoGracePeriod)
{
	struct percpu_ref ref;
	releases = confirms = 0;
	ASSERT_EQ(percpu_ref_init(&ref, count_release, PERCPU_REF_INIT_ATOMIC, GFP_KERNEL), 0);
	EXPECT_EQ(ref.count.counter, 1);
	percpu_ref_get_many(&ref, 3);
	percpu_ref_kill_and_confirm(&ref, confirm);
	EXPECT_EQ(confirms, 1);
	percpu_ref_put_many(&ref, 2);
	percpu_ref_put(&ref);
	EXPECT_EQ(releases, 1);
	EXPECT_EQ(host_rcu_flush(), 0u);
	percpu_ref_exit(&ref);
}

TEST(PercpuRef, DeadStartAndReinit)
{
	struct percpu_ref ref;
	releases = 0;
	ASSERT_EQ(percpu_ref_init(&ref, count_release, PERCPU_REF_INIT_DEAD, GFP_KERNEL), 0);
	EXPECT_EQ(ref.count.counter, 0);
	EXPECT_EQ(ref.percpu_count_ptr & __PERCPU_REF_ATOMIC_DEAD, __PERCPU_REF_ATOMIC_DEAD);
	EXPECT_TRUE(percpu_ref_is_zero(&ref));
	EXPECT_FALSE(percpu_ref_tryget_live(&ref));

	percpu_ref_reinit(&ref);
	EXPECT_EQ(ref.percpu_count_ptr & __PERCPU_REF_ATOMIC_DEAD, 0UL);
	EXPECT_EQ((unsigned long)ref.count.counter, kBias + 1);
	percpu_ref_kill(&ref);
	host_rcu_flush();
	EXPECT_EQ(releases, 1);
	percpu_ref_exit(&ref);

	// Dead and atomic: the re-initialised reference stays atomic.
	ASSERT_EQ(percpu_ref_init(&ref, count_release, PERCPU_REF_INIT_DEAD | PERCPU_REF_INIT_ATOMIC, GFP_KERNEL), 0);
	percpu_ref_reinit(&ref);
	EXPECT_EQ(ref.count.counter, 1);
	EXPECT_EQ(ref.percpu_count_ptr & __PERCPU_REF_ATOMIC_DEAD, __PERCPU_REF_ATOMIC);
	percpu_ref_exit(&ref);
}

TEST(PercpuRef, SwitchBackToPerCpuKeepsTheCount)
{
	struct percpu_ref ref;
	releases = 0;
	ASSERT_EQ(percpu_ref_init(&ref, count_release, 0, GFP_KERNEL), 0);
	percpu_ref_get(&ref);
	percpu_ref_switch_to_atomic(&ref, confirm);
	host_rcu_flush();
	EXPECT_EQ(ref.count.counter, 2);
	// Already atomic: the synchronous switch returns at once.
	percpu_ref_switch_to_atomic_sync(&ref);
	percpu_ref_switch_to_percpu(&ref);
	EXPECT_EQ((unsigned long)ref.count.counter, kBias + 2);
	percpu_ref_put(&ref);
	percpu_ref_kill(&ref);
	host_rcu_flush();
	EXPECT_EQ(releases, 1);
	percpu_ref_exit(&ref);
}

TEST(PercpuRef, SecondKillWarnsAndStillDropsAReference)
{
	struct percpu_ref ref;
	releases = 0;
	ASSERT_EQ(percpu_ref_init(&ref, count_release, PERCPU_REF_INIT_ATOMIC, GFP_KERNEL), 0);
	percpu_ref_get(&ref);
	percpu_ref_kill(&ref);
	host_log().clear();
	percpu_ref_kill(&ref);
	EXPECT_NE(host_log().find("percpu_ref_kill_and_confirm called more than once on"), std::string::npos);
	EXPECT_EQ(releases, 1);
	percpu_ref_exit(&ref);
}

// --- tag pools ---------------------------------------------------------------------

TEST(PercpuIda, TagsComeFromTheCpuListThenTheStackThenOtherCpus)
{
	struct percpu_ida pool;
	ASSERT_EQ(__percpu_ida_init(&pool, 10, 4, 2, nullptr), 0);
	EXPECT_EQ(percpu_ida_free_tags(&pool, (int)nr_cpu_ids), 10u);

	// A batch of 2 from the top of the stack: 9 then 8.
	std::set<int> got;
	EXPECT_EQ(percpu_ida_alloc(&pool, TASK_RUNNING), 9);
	EXPECT_EQ(percpu_ida_free_tags(&pool, (int)smp_processor_id()), 1u);
	EXPECT_EQ(percpu_ida_alloc(&pool, TASK_RUNNING), 8);
	for (int i = 0; i < 8; i++)
		got.insert(percpu_ida_alloc(&pool, TASK_RUNNING));
	EXPECT_EQ(got.size(), 8u);
	EXPECT_EQ(*got.rbegin(), 7);
	EXPECT_EQ(percpu_ida_alloc(&pool, TASK_RUNNING), -ENOSPC);

	// Freed on another CPU, taken here by stealing that CPU's list.
	on_other_cpu([&] {
		percpu_ida_free(&pool, 3);
		percpu_ida_free(&pool, 5);
	});
	std::set<int> stolen = {percpu_ida_alloc(&pool, TASK_RUNNING), percpu_ida_alloc(&pool, TASK_RUNNING)};
	EXPECT_EQ(stolen, (std::set<int>{3, 5}));
	EXPECT_EQ(percpu_ida_alloc(&pool, TASK_RUNNING), -ENOSPC);

	// A full CPU list gives a batch back to the stack.
	for (int t : {0, 1, 2, 4})
		percpu_ida_free(&pool, (unsigned)t);
	EXPECT_EQ(percpu_ida_free_tags(&pool, (int)smp_processor_id()), 2u);
	EXPECT_EQ(percpu_ida_free_tags(&pool, (int)nr_cpu_ids), 2u);

	std::vector<unsigned> seen;
	EXPECT_EQ(percpu_ida_for_each_free(&pool, [](unsigned tag, void *d) {
		          ((std::vector<unsigned> *)d)->push_back(tag);
		          return 0;
	          }, &seen), 0);
	EXPECT_EQ(std::set<unsigned>(seen.begin(), seen.end()), (std::set<unsigned>{0, 1, 2, 4}));
	EXPECT_EQ(percpu_ida_for_each_free(&pool, [](unsigned, void *) { return 7; }, nullptr), 7);
	percpu_ida_destroy(&pool);
}

TEST(PercpuIda, BadSizesAreRefused)
{
	struct percpu_ida pool;
	host_log().clear();
	EXPECT_EQ(__percpu_ida_init(&pool, (1UL << 31) + 1, 4, 2, nullptr), -EINVAL);
	EXPECT_NE(host_log().find("percpu_ida_init(): nr_tags too large"), std::string::npos);
	// A batch the CPU lists cannot hold.
	EXPECT_EQ(__percpu_ida_init(&pool, 16, 4, 8, nullptr), -EINVAL);
	EXPECT_EQ(__percpu_ida_init(&pool, 16, 4, 0, nullptr), -EINVAL);
}

} // namespace
