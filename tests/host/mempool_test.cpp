// Memory pools on the host: the reserve filled at creation, the order of
// allocator and reserve, the wait of a caller that may sleep, refilling on
// free, and resizing. The element allocator is a test double that records
// the flags it is asked with and fails on demand.
#include <gtest/gtest.h>
#include <set>
#include <vector>
#include "support/host_services.h"
#include "support/host_support.h"
#include <zorva/gfp.h>
#include <zorva/list.h>
#include <zorva/mempool.h>

namespace {

struct element_source {
	bool failing = false;
	long fail_after = -1;  // successes before it starts failing
	std::vector<gfp_t> asked;
	std::set<void *> live;
	int freed = 0;
};
element_source src;
long next_element = 0x1000;

void *test_alloc(gfp_t gfp, void *data)
{
	EXPECT_EQ(data, &src);
	src.asked.push_back(gfp);
	if (src.failing || src.fail_after == 0)
		return nullptr;
	if (src.fail_after > 0)
		src.fail_after--;
	void *e = (void *)(next_element += 16);
	src.live.insert(e);
	return e;
}

void test_free(void *element, void *data)
{
	EXPECT_EQ(src.live.erase(element), 1u) << "freed twice or never allocated";
	src.freed++;
}

class Mempool : public ::testing::Test {
protected:
	void SetUp() override { src = element_source{}; }
	void TearDown() override
	{
		mempool_destroy(pool);
		EXPECT_TRUE(src.live.empty()) << "elements leaked";
		host_set_io_schedule_hook(nullptr);
	}
	mempool_t *make(int n)
	{
		pool = mempool_create(n, test_alloc, test_free, &src);
		return pool;
	}
	mempool_t *pool = nullptr;
};

TEST_F(Mempool, CreationFillsTheReserveOrGivesEverythingBack)
{
	ASSERT_NE(make(4), nullptr);
	EXPECT_EQ(pool->reserve_count, 4);
	EXPECT_EQ(src.live.size(), 4u);

	mempool_t *other = mempool_create(3, test_alloc, test_free, &src);
	ASSERT_NE(other, nullptr);
	mempool_destroy(other);
	EXPECT_EQ(src.live.size(), 4u);

	src.fail_after = 2;
	EXPECT_EQ(mempool_create(5, test_alloc, test_free, &src), nullptr);
	EXPECT_EQ(src.live.size(), 4u);  // the two it got went back
	EXPECT_EQ(mempool_create(-1, test_alloc, test_free, &src), nullptr);
}

TEST_F(Mempool, AllocatorFirstThenTheReserveThenNothingWithoutSleeping)
{
	ASSERT_NE(make(2), nullptr);
	src.asked.clear();

	// The allocator serves while it can, asked without reclaim first.
	void *a = mempool_alloc(pool, GFP_KERNEL);
	ASSERT_NE(a, nullptr);
	EXPECT_EQ(pool->reserve_count, 2);
	ASSERT_EQ(src.asked.size(), 1u);
	EXPECT_FALSE(src.asked[0] & (__GFP_DIRECT_RECLAIM | __GFP_IO));
	EXPECT_TRUE(src.asked[0] & __GFP_NOWARN);
	EXPECT_TRUE(src.asked[0] & __GFP_NORETRY);
	EXPECT_TRUE(src.asked[0] & __GFP_NOMEMALLOC);

	// Then the reserve, top first.
	src.failing = true;
	void *top = pool->reserve_stack[1];
	void *b = mempool_alloc(pool, GFP_ATOMIC);
	EXPECT_EQ(b, top);
	void *c = mempool_alloc(pool, GFP_ATOMIC);
	EXPECT_EQ(pool->reserve_count, 0);

	// An atomic caller on an empty reserve gets nothing, at once.
	src.asked.clear();
	long sleeps = host_io_schedule_calls();
	EXPECT_EQ(mempool_alloc(pool, GFP_ATOMIC), nullptr);
	EXPECT_EQ(src.asked.size(), 1u);
	EXPECT_EQ(host_io_schedule_calls(), sleeps);

	// Frees refill the reserve before anything goes back.
	mempool_free(b, pool);
	mempool_free(c, pool);
	EXPECT_EQ(pool->reserve_count, 2);
	EXPECT_EQ(src.freed, 0);
	mempool_free(a, pool);
	EXPECT_EQ(src.freed, 1);
	mempool_free(nullptr, pool);
}

// A caller that may sleep retries with its full mask, then waits for an
// element to come back instead of failing.
mempool_t *waiting_pool;
void *returned_element;
void give_back() { mempool_free(returned_element, waiting_pool); }

TEST_F(Mempool, SleepingCallerWaitsForAnElementToComeBack)
{
	ASSERT_NE(make(1), nullptr);
	src.failing = true;
	void *only = mempool_alloc(pool, GFP_KERNEL);
	ASSERT_NE(only, nullptr);

	waiting_pool = pool;
	returned_element = only;
	host_set_io_schedule_hook(give_back);
	long sleeps = host_io_schedule_calls();
	src.asked.clear();
	void *again = mempool_alloc(pool, GFP_KERNEL);
	EXPECT_EQ(again, only);
	EXPECT_EQ(host_io_schedule_calls(), sleeps + 1);
	// Restricted try, full try, the wait, then one more try.
	ASSERT_EQ(src.asked.size(), 3u);
	EXPECT_FALSE(src.asked[0] & __GFP_DIRECT_RECLAIM);
	EXPECT_TRUE(src.asked[1] & __GFP_DIRECT_RECLAIM);
	EXPECT_TRUE(list_empty(&pool->wait.waiters));
	mempool_free(again, pool);
}

TEST_F(Mempool, ResizeShrinksAndRefills)
{
	ASSERT_NE(make(4), nullptr);
	EXPECT_EQ(mempool_resize(pool, 2), 0);
	EXPECT_EQ(pool->reserve_size, 2);
	EXPECT_EQ(pool->reserve_count, 2);
	EXPECT_EQ(src.freed, 2);

	EXPECT_EQ(mempool_resize(pool, 8), 0);
	EXPECT_EQ(pool->reserve_size, 8);
	EXPECT_EQ(pool->reserve_count, 8);

	// A failing allocator ends the refill early: success with a short
	// reserve, topped up by later frees.
	src.fail_after = 1;
	EXPECT_EQ(mempool_resize(pool, 10), 0);
	EXPECT_EQ(pool->reserve_size, 10);
	EXPECT_EQ(pool->reserve_count, 9);

	// Without memory for the larger array nothing changes.
	host_fail_kmalloc_after(0);
	EXPECT_EQ(mempool_resize(pool, 20), -ENOMEM);
	host_fail_kmalloc_after(-1);
	EXPECT_EQ(pool->reserve_size, 10);
	EXPECT_EQ(pool->reserve_count, 9);
}

} // namespace
