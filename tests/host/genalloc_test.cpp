// The special-memory pool allocator: the unit arithmetic, each placement
// policy, address look-ups, misuse that stops the kernel, a randomised model
// (allocations never overlap and freeing restores the pool), and allocation
// racing on several threads.
#include <algorithm>
#include <atomic>
#include <map>
#include <random>
#include <thread>
#include <vector>
#include <gtest/gtest.h>
#include <zorva/genalloc.h>

namespace {

// Pool addresses need no backing memory unless a test writes to them.
constexpr unsigned long BASE = 0x100000;

struct Pool {
	struct gen_pool *pool;
	explicit Pool(int order) : pool(gen_pool_create(order, -1)) {}
	~Pool() { gen_pool_destroy(pool); }
};

TEST(GenPool, UnitsAndAvailableBytes)
{
	Pool p(5); // 32-byte units
	ASSERT_NE(p.pool, nullptr);
	ASSERT_EQ(gen_pool_add_virt(p.pool, BASE, 0x9000000, 1024, -1), 0);
	EXPECT_EQ(gen_pool_size(p.pool), 1024u);
	EXPECT_EQ(gen_pool_avail(p.pool), 1024u);

	EXPECT_EQ(gen_pool_alloc(p.pool, 0), 0u);
	EXPECT_EQ(gen_pool_avail(p.pool), 1024u);

	unsigned long a = gen_pool_alloc(p.pool, 40); // two units
	EXPECT_EQ(a, BASE);
	EXPECT_EQ(gen_pool_avail(p.pool), 1024u - 64);
	EXPECT_EQ(gen_pool_alloc(p.pool, 1), BASE + 64);
	EXPECT_EQ(gen_pool_alloc(p.pool, 2000), 0u); // more than the chunk
	gen_pool_free(p.pool, a, 40);
	gen_pool_free(p.pool, BASE + 64, 1);
	EXPECT_EQ(gen_pool_avail(p.pool), 1024u);
}

TEST(GenPool, AddressLookups)
{
	Pool p(4);
	ASSERT_EQ(gen_pool_add_virt(p.pool, BASE, 0x80000000, 4096, -1), 0);
	ASSERT_EQ(gen_pool_add(p.pool, BASE + 0x10000, 256, -1), 0);
	EXPECT_EQ(gen_pool_virt_to_phys(p.pool, BASE + 0x123), 0x80000123u);
	EXPECT_EQ(gen_pool_virt_to_phys(p.pool, BASE + 4096), ~(phys_addr_t)0);
	EXPECT_EQ(gen_pool_virt_to_phys(p.pool, BASE - 1), ~(phys_addr_t)0);
	EXPECT_TRUE(gen_pool_holds_range(p.pool, BASE, 4096));
	EXPECT_FALSE(gen_pool_holds_range(p.pool, BASE + 1, 4096));
	EXPECT_TRUE(gen_pool_holds_range(p.pool, BASE + 0x10000 + 200, 56));
	EXPECT_FALSE(gen_pool_holds_range(p.pool, BASE + 0x8000, 1));
	EXPECT_EQ(gen_pool_size(p.pool), 4096u + 256);

	// Newest chunk first.
	std::vector<unsigned long> starts;
	gen_pool_for_each_chunk(
		p.pool,
		[](struct gen_pool *, struct gen_pool_chunk *c, void *data) {
			((std::vector<unsigned long> *)data)->push_back(c->start_addr);
		},
		&starts);
	EXPECT_EQ(starts, (std::vector<unsigned long>{BASE + 0x10000, BASE}));

	dma_addr_t dma = 0;
	void *v = gen_pool_dma_alloc(p.pool, 300, &dma);
	ASSERT_NE(v, nullptr);
	EXPECT_EQ(dma, gen_pool_virt_to_phys(p.pool, (unsigned long)v));
	EXPECT_EQ(gen_pool_dma_alloc(nullptr, 16, &dma), nullptr);
	EXPECT_EQ(gen_pool_dma_alloc(p.pool, 1 << 20, &dma), nullptr);
	gen_pool_free(p.pool, (unsigned long)v, 300);
}

TEST(GenPool, PlacementPolicies)
{
	Pool p(0); // one byte per unit: addresses are unit numbers
	ASSERT_EQ(gen_pool_add(p.pool, BASE, 256, -1), 0);

	// First fit after freeing the middle of three allocations reuses it.
	unsigned long a = gen_pool_alloc(p.pool, 10), b = gen_pool_alloc(p.pool, 10),
	              c = gen_pool_alloc(p.pool, 10);
	gen_pool_free(p.pool, b, 10);
	EXPECT_EQ(gen_pool_alloc(p.pool, 8), b);
	gen_pool_free(p.pool, b, 8);

	// Holes now: [10,20) of 10 and [30,256). Best fit takes the small hole
	// for 10 units (exact fit) and for 6; first fit would take the same; a
	// request of 11 only fits at 30.
	EXPECT_EQ(gen_pool_alloc_algo(p.pool, 6, gen_pool_best_fit, nullptr), BASE + 10);
	unsigned long after = gen_pool_alloc(p.pool, 4); // fills [16, 20)
	EXPECT_EQ(after, BASE + 16);
	unsigned long d = gen_pool_alloc(p.pool, 50); // [30, 80)
	unsigned long e = gen_pool_alloc(p.pool, 5);  // [80, 85)
	gen_pool_free(p.pool, d, 50);                 // holes: [30,80) and [85,256)
	gen_pool_free(p.pool, a, 10);                 // and [0,10)
	// Smallest hole that fits 9 is [0,10); 20 goes to [30,80), not [85,...).
	EXPECT_EQ(gen_pool_alloc_algo(p.pool, 9, gen_pool_best_fit, nullptr), BASE);
	EXPECT_EQ(gen_pool_alloc_algo(p.pool, 20, gen_pool_best_fit, nullptr), BASE + 30);
	EXPECT_EQ(gen_pool_alloc_algo(p.pool, 30, gen_pool_best_fit, nullptr), BASE + 50);

	// Order alignment: 3 units go on a 4-unit boundary.
	EXPECT_EQ(gen_pool_alloc_algo(p.pool, 3, gen_pool_first_fit_order_align, nullptr), BASE + 88);
	// Byte alignment from the data.
	struct genpool_data_align al = {32};
	EXPECT_EQ(gen_pool_alloc_algo(p.pool, 1, gen_pool_first_fit_align, &al), BASE + 96);

	// Fixed offset: free takes it, taken fails with 0.
	struct genpool_data_fixed fixed = {200};
	EXPECT_EQ(gen_pool_alloc_algo(p.pool, 4, gen_pool_fixed_alloc, &fixed), BASE + 200);
	EXPECT_EQ(gen_pool_alloc_algo(p.pool, 4, gen_pool_fixed_alloc, &fixed), 0u);
	fixed.offset = 202;
	EXPECT_EQ(gen_pool_alloc_algo(p.pool, 1, gen_pool_fixed_alloc, &fixed), 0u);

	// The pool's own placement.
	gen_pool_set_algo(p.pool, gen_pool_best_fit, nullptr);
	EXPECT_EQ(p.pool->algo, gen_pool_best_fit);
	gen_pool_set_algo(p.pool, nullptr, nullptr);
	EXPECT_EQ(p.pool->algo, gen_pool_first_fit);

	// Leave the pool empty for destroy.
	gen_pool_free(p.pool, c, 10);
	gen_pool_free(p.pool, e, 5);
	gen_pool_free(p.pool, BASE, 9);
	gen_pool_free(p.pool, BASE + 10, 6);
	gen_pool_free(p.pool, BASE + 16, 4);
	gen_pool_free(p.pool, BASE + 30, 20);
	gen_pool_free(p.pool, BASE + 50, 30);
	gen_pool_free(p.pool, BASE + 88, 3);
	gen_pool_free(p.pool, BASE + 96, 1);
	gen_pool_free(p.pool, BASE + 200, 4);
	EXPECT_EQ(gen_pool_avail(p.pool), 256u);
}

TEST(GenPool, FixedOffsetOffTheUnitWarns)
{
	Pool p(4);
	ASSERT_EQ(gen_pool_add(p.pool, BASE, 1024, -1), 0);
	struct genpool_data_fixed fixed = {24}; // not a multiple of 16
	EXPECT_EQ(gen_pool_alloc_algo(p.pool, 16, gen_pool_fixed_alloc, &fixed), 0u);
}

TEST(GenPoolDeathTest, MisuseStopsTheKernel)
{
	EXPECT_DEATH(
		{
			struct gen_pool *pool = gen_pool_create(3, -1);
			gen_pool_add(pool, BASE, 1024, -1);
			gen_pool_free(pool, BASE + 4096, 8); // in no chunk
		},
		"BUG");
	EXPECT_DEATH(
		{
			struct gen_pool *pool = gen_pool_create(3, -1);
			gen_pool_add(pool, BASE, 1024, -1);
			gen_pool_free(pool, BASE, 8); // never allocated
		},
		"BUG");
	EXPECT_DEATH(
		{
			struct gen_pool *pool = gen_pool_create(3, -1);
			gen_pool_add(pool, BASE, 1024, -1);
			gen_pool_alloc(pool, 8);
			gen_pool_destroy(pool); // a unit still allocated
		},
		"BUG");
}

// Random allocations and frees over two chunks, with every placement policy,
// against a model of what is allocated.
TEST(GenPool, RandomisedModel)
{
	Pool p(3); // 8-byte units
	const unsigned long c1 = BASE, c2 = BASE + 0x100000;
	ASSERT_EQ(gen_pool_add(p.pool, c1, 8 * 200, -1), 0); // 200 units: four words
	ASSERT_EQ(gen_pool_add(p.pool, c2, 8 * 77, -1), 0);
	const size_t total = 8 * 277;

	std::mt19937 rng(11);
	std::map<unsigned long, size_t> live; // address -> rounded size
	size_t used = 0;
	const genpool_algo_t algos[] = {gen_pool_first_fit, gen_pool_best_fit,
	                                gen_pool_first_fit_order_align};

	for (int step = 0; step < 20000; step++) {
		if (live.empty() || rng() % 3) {
			size_t size = 1 + rng() % 200;
			unsigned long a = gen_pool_alloc_algo(p.pool, size, algos[rng() % 3], nullptr);
			if (!a)
				continue;
			size_t rounded = (size + 7) & ~7UL;
			bool in1 = a >= c1 && a + rounded <= c1 + 8 * 200;
			bool in2 = a >= c2 && a + rounded <= c2 + 8 * 77;
			ASSERT_TRUE(in1 || in2) << std::hex << a;
			ASSERT_EQ(a % 8, 0u);
			auto next = live.lower_bound(a);
			if (next != live.end()) {
				ASSERT_LE(a + rounded, next->first) << "overlaps the next allocation";
			}
			if (next != live.begin()) {
				auto prev = std::prev(next);
				ASSERT_LE(prev->first + prev->second, a) << "overlaps the previous allocation";
			}
			live[a] = rounded;
			used += rounded;
		} else {
			auto it = live.begin();
			std::advance(it, rng() % live.size());
			gen_pool_free(p.pool, it->first, it->second);
			used -= it->second;
			live.erase(it);
		}
		ASSERT_EQ(gen_pool_avail(p.pool), total - used);
	}
	for (auto &[a, s] : live)
		gen_pool_free(p.pool, a, s);
	EXPECT_EQ(gen_pool_avail(p.pool), total);
}

// Threads allocate and free concurrently; each marks the bytes it holds and
// checks nobody else wrote them.
TEST(GenPool, ConcurrentAllocationsNeverShareUnits)
{
	std::vector<unsigned char> memory(64 * 1024);
	Pool p(4);
	ASSERT_EQ(gen_pool_add(p.pool, (unsigned long)memory.data(), memory.size(), -1), 0);
	std::atomic<int> errors{0};

	auto worker = [&](int id) {
		std::mt19937 rng(id);
		std::vector<std::pair<unsigned long, size_t>> mine;
		for (int i = 0; i < 20000; i++) {
			if (mine.size() < 8 && rng() % 2) {
				size_t size = 16 * (1 + rng() % 8);
				unsigned long a = gen_pool_alloc(p.pool, size);
				if (!a)
					continue;
				memset((void *)a, id, size);
				mine.push_back({a, size});
			} else if (!mine.empty()) {
				auto [a, size] = mine.back();
				mine.pop_back();
				for (size_t k = 0; k < size; k++)
					if (((unsigned char *)a)[k] != id)
						errors++;
				gen_pool_free(p.pool, a, size);
			}
		}
		for (auto [a, size] : mine)
			gen_pool_free(p.pool, a, size);
	};
	std::vector<std::thread> threads;
	for (int id = 1; id <= 4; id++)
		threads.emplace_back(worker, id);
	for (auto &t : threads)
		t.join();
	EXPECT_EQ(errors.load(), 0);
	EXPECT_EQ(gen_pool_avail(p.pool), memory.size());
}

} // namespace
