// Run-once sites: one body run however many threads race to the site, the
// key switched off by the deferred work (after which the site no longer
// takes the lock), and the early-use warning of that work.
#include <atomic>
#include <chrono>
#include <future>
#include <string>
#include <thread>
#include <vector>
#include <gtest/gtest.h>
#include "support/host_support.h"
#include "support/host_shims.h"
#include <zorva/once.h>
#include <zorva/spinlock.h>


namespace {

std::atomic<int> body_runs;
void body(int add) { body_runs += add; }

// One site, shared by every caller of this function.
bool site() { return DO_ONCE(body, 1); }

std::atomic<int> other_runs;
void other_body() { other_runs++; }
bool other_site() { return DO_ONCE(other_body); }

} // namespace

TEST(Once, RacingCallersRunTheBodyOnceAndTheKeyGoesOff)
{
	static_key_initialized = true;
	std::atomic<int> winners{0};
	std::vector<std::thread> pool;
	for (int t = 0; t < 16; t++)
		pool.emplace_back([&] {
			for (int i = 0; i < 100; i++)
				if (site())
					winners++;
		});
	for (auto &t : pool)
		t.join();
	EXPECT_EQ(body_runs.load(), 1);
	EXPECT_EQ(winners.load(), 1);

	// The deferred work switches the key off.
	EXPECT_EQ(host_run_work(), 1U);

	// From now on the site does not touch the lock: with the lock held
	// elsewhere it still returns at once.
	spin_lock(&once_lock);
	auto done = std::async(std::launch::async, [] { return site(); });
	bool returned = done.wait_for(std::chrono::seconds(2)) == std::future_status::ready;
	spin_unlock(&once_lock);
	EXPECT_TRUE(returned);
	EXPECT_FALSE(done.get());
	EXPECT_EQ(body_runs.load(), 1);
}

TEST(Once, WorkBeforeStaticKeysAreReadyWarns)
{
	static_key_initialized = false;
	host_log().clear();
	EXPECT_TRUE(other_site());
	EXPECT_FALSE(other_site()); // done, found under the lock
	EXPECT_EQ(host_run_work(), 1U);
	EXPECT_NE(host_log().find("static_key_slow_dec used before call to jump_label_init"),
	          std::string::npos)
	        << host_log();
	EXPECT_FALSE(other_site());
	EXPECT_EQ(other_runs.load(), 1);
	static_key_initialized = true;
}
