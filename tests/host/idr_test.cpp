// IDR and IDA against simple models: the lowest free id in the range comes
// back, cyclic allocation wraps, removal frees, and the tree's free tags
// agree with what is allocated.
#include <map>
#include <random>
#include <set>
#include <string>
#include <gtest/gtest.h>
#include "support/host_support.h"
#include <zorva/cpuhotplug.h>
#include <zorva/err.h>
#include <zorva/idr.h>
#include <zorva/sched.h>

namespace {

void *ptr(long id) { return (void *)(((unsigned long)id << 4) | 8); }

radix_tree_node *to_node(void *entry) { return (radix_tree_node *)((unsigned long)entry & ~1UL); }

// Checks the free tags of the subtree at `node` against the set of allocated
// ids and returns whether any id below is free.
bool check_free_tags(radix_tree_node *node, unsigned long base, const std::map<long, void *> &used)
{
	bool any_free = false;
	unsigned count = 0;
	for (unsigned i = 0; i < RADIX_TREE_MAP_SIZE; i++) {
		unsigned long index = base + ((unsigned long)i << node->shift);
		bool bit = (node->tags[IDR_FREE][0] >> i) & 1;
		void *e = node->slots[i];
		bool free;
		if (radix_tree_is_internal_node(e))
			free = check_free_tags(to_node(e), index, used);
		else if (node->shift == 0)
			free = !used.count((long)index);
		else
			free = true; // an absent subtree is all free
		EXPECT_EQ(bit, free) << "free tag of index " << index << " at shift " << (int)node->shift;
		// A node counts its child nodes, or its allocated ids.
		count += node->shift ? radix_tree_is_internal_node(e) : !free;
		if (node->shift == 0 && !free) {
			EXPECT_EQ(e, used.at((long)index));
		}
		any_free |= free;
	}
	EXPECT_EQ(node->count, count);
	return any_free;
}

class Idr : public ::testing::Test {
protected:
	struct idr idr;
	long kmalloc_base = 0;

	static void SetUpTestSuite() { radix_tree_boot_setup(); }

	void SetUp() override
	{
		idr_init(&idr);
		host_log().clear();
		kmalloc_base = host_kmalloc_live();
	}

	void TearDown() override
	{
		idr_destroy(&idr);
		EXPECT_TRUE(idr_is_empty(&idr));
		host_fail_cache_allocs_after(-1);
		host_fail_kmalloc_after(-1);
		host_cpuhp_teardown(CPUHP_RADIX_DEAD, 0);
		host_rcu_flush();
		EXPECT_EQ(host_kmem_cache_live("radix_tree_node"), 0) << "nodes leaked";
		EXPECT_EQ(current->preempt_count, 0);
	}

	void check(const std::map<long, void *> &used)
	{
		void *top = idr.idr_rt.rnode;
		bool root_free = radix_tree_tagged(&idr.idr_rt, IDR_FREE);
		if (radix_tree_is_internal_node(top)) {
			EXPECT_EQ(root_free, check_free_tags(to_node(top), 0, used));
		} else {
			// Only id 0 can live in the root.
			EXPECT_EQ(root_free, !used.count(0));
			EXPECT_LE(used.size(), 1u);
			EXPECT_EQ(top, used.count(0) ? used.at(0) : nullptr);
		}
	}
};

long lowest_free(const std::map<long, void *> &used, long start, long end)
{
	for (long id = start; id < end; id++)
		if (!used.count(id))
			return id;
	return -ENOSPC;
}

TEST_F(Idr, RandomAllocationsMatchAModel)
{
	std::mt19937_64 rng(9);
	std::map<long, void *> used;

	for (int op = 0; op < 5000; op++) {
		unsigned choice = rng() % 10;
		if (choice < 5) {
			long start = rng() % 4 ? rng() % 300 : rng() % 100000;
			long end = rng() % 3 ? start + 1 + rng() % 200 : 0;
			// A null pointer is a valid value.
			void *p = rng() % 8 ? ptr(op) : nullptr;
			long want = lowest_free(used, start, end ? end : start + 100000);
			int id = idr_alloc(&idr, p, (int)start, (int)end, GFP_KERNEL);
			ASSERT_EQ(id, want) << "op " << op << " range [" << start << ", " << end << ")";
			if (id >= 0)
				used[id] = p;
		} else if (choice < 8 && !used.empty()) {
			auto it = std::next(used.begin(), rng() % used.size());
			EXPECT_EQ(idr_remove(&idr, (int)it->first), it->second);
			used.erase(it);
		} else if (choice == 8) {
			long id = rng() % 400;
			EXPECT_EQ(idr_find(&idr, (int)id), used.count(id) ? used[id] : nullptr);
			void *p = rng() % 4 ? ptr(-id) : nullptr;
			void *old = idr_replace(&idr, p, (int)id);
			if (used.count(id)) {
				EXPECT_EQ(old, used[id]);
				used[id] = p;
			} else {
				EXPECT_EQ(old, ERR_PTR(-ENOENT));
			}
			if (!used.count(id)) {
				EXPECT_EQ(idr_remove(&idr, (int)id), nullptr);
			}
		} else {
			// The walks skip ids that hold a null pointer.
			int next = (int)(rng() % 400);
			auto it = used.lower_bound(next);
			while (it != used.end() && !it->second)
				++it;
			void *p = idr_get_next(&idr, &next);
			if (it == used.end()) {
				EXPECT_EQ(p, nullptr);
			} else {
				EXPECT_EQ(p, it->second);
				EXPECT_EQ(next, it->first);
			}
		}
		host_rcu_flush();
		check(used);
		if (HasFailure())
			FAIL() << "op " << op;
	}

	std::map<long, void *> seen;
	idr_for_each(&idr, [](int id, void *p, void *data) {
		(*(std::map<long, void *> *)data)[id] = p;
		return 0;
	}, &seen);
	std::map<long, void *> non_null;
	for (auto &[id, p] : used)
		if (p)
			non_null[id] = p;
	EXPECT_EQ(seen, non_null);
}

TEST_F(Idr, NullPointersAreAllocatedButNotWalked)
{
	EXPECT_EQ(idr_alloc(&idr, nullptr, 0, 0, GFP_KERNEL), 0);
	EXPECT_EQ(idr_alloc(&idr, ptr(1), 0, 0, GFP_KERNEL), 1);
	EXPECT_EQ(idr_alloc(&idr, nullptr, 0, 0, GFP_KERNEL), 2);
	EXPECT_EQ(idr_alloc(&idr, ptr(3), 0, 0, GFP_KERNEL), 3);
	int id = 0;
	EXPECT_EQ(idr_get_next(&idr, &id), ptr(1));
	EXPECT_EQ(id, 1);
	id = 2;
	EXPECT_EQ(idr_get_next(&idr, &id), ptr(3));
	EXPECT_EQ(id, 3);
	void *p;
	std::vector<int> ids;
	idr_for_each_entry(&idr, p, id) ids.push_back(id);
	EXPECT_EQ(ids, (std::vector<int>{1, 3}));

	// A null-pointer id can be replaced and removed like any other.
	EXPECT_EQ(idr_replace(&idr, ptr(2), 2), nullptr);
	EXPECT_EQ(idr_find(&idr, 2), ptr(2));
	EXPECT_EQ(idr_remove(&idr, 0), nullptr);
	EXPECT_EQ(idr_alloc(&idr, ptr(0), 0, 0, GFP_KERNEL), 0);
	check({{0, ptr(0)}, {1, ptr(1)}, {2, ptr(2)}, {3, ptr(3)}});

	// Only id 0, with a null pointer: kept in the root, still allocated.
	idr_destroy(&idr);
	EXPECT_EQ(idr_alloc(&idr, nullptr, 0, 0, GFP_KERNEL), 0);
	EXPECT_FALSE(idr_is_empty(&idr));
	EXPECT_EQ(idr_alloc(&idr, ptr(1), 0, 0, GFP_KERNEL), 1);
	check({{0, nullptr}, {1, ptr(1)}});
}

TEST_F(Idr, CyclicAllocationWraps)
{
	std::vector<int> got;
	for (int i = 0; i < 5; i++)
		got.push_back(idr_alloc_cyclic(&idr, ptr(i), 10, 13, GFP_KERNEL));
	EXPECT_EQ(got, (std::vector<int>{10, 11, 12, -ENOSPC, -ENOSPC}));
	idr_remove(&idr, 11);
	// After the top id of the range the search starts over at `start`.
	EXPECT_EQ(idr_alloc_cyclic(&idr, ptr(7), 10, 13, GFP_KERNEL), 11);
	idr_remove(&idr, 10);
	idr_remove(&idr, 12);
	EXPECT_EQ(idr_alloc_cyclic(&idr, ptr(8), 10, 13, GFP_KERNEL), 12);
	EXPECT_EQ(idr_alloc_cyclic(&idr, ptr(9), 10, 13, GFP_KERNEL), 10);
	EXPECT_EQ(idr.next, 11u);
	// Only `start` is free, just below the cursor.
	idr_remove(&idr, 10);
	EXPECT_EQ(idr_alloc_cyclic(&idr, ptr(10), 10, 13, GFP_KERNEL), 10);
}

TEST_F(Idr, ShrinkingKeepsIdZeroAllocated)
{
	EXPECT_EQ(idr_alloc(&idr, ptr(0), 0, 0, GFP_KERNEL), 0);
	EXPECT_EQ(idr_alloc(&idr, ptr(1), 0, 0, GFP_KERNEL), 1);
	EXPECT_EQ(idr_remove(&idr, 1), ptr(1));
	check({{0, ptr(0)}});
	EXPECT_EQ(idr_alloc(&idr, ptr(1), 0, 0, GFP_KERNEL), 1);
	check({{0, ptr(0)}, {1, ptr(1)}});
}

TEST_F(Idr, RangesAndBadArguments)
{
	// An end of 0 or less means no bound below 2^31.
	EXPECT_EQ(idr_alloc(&idr, ptr(1), INT_MAX, 0, GFP_KERNEL), INT_MAX);
	EXPECT_EQ(idr_alloc(&idr, ptr(1), INT_MAX, -1, GFP_KERNEL), -ENOSPC);
	EXPECT_EQ(idr_alloc(&idr, ptr(1), 5, 5, GFP_KERNEL), -ENOSPC);
	EXPECT_EQ(idr_find(&idr, INT_MAX), ptr(1));

	// The extended forms reach past 2^32.
	unsigned long id;
	EXPECT_EQ(idr_alloc_ext(&idr, ptr(2), &id, 1UL << 40, 0, GFP_KERNEL), 0);
	EXPECT_EQ(id, 1UL << 40);
	EXPECT_EQ(idr_find_ext(&idr, 1UL << 40), ptr(2));
	unsigned long next = 1UL << 35;
	EXPECT_EQ(idr_get_next_ext(&idr, &next), ptr(2));
	EXPECT_EQ(next, 1UL << 40);
	EXPECT_EQ(idr_replace_ext(&idr, ptr(3), 1UL << 40), ptr(2));

	host_log().clear();
	EXPECT_EQ(idr_alloc(&idr, ptr(1), -1, 0, GFP_KERNEL), -EINVAL);
	EXPECT_NE(host_log().find("WARNING"), std::string::npos);
	EXPECT_EQ(idr_alloc(&idr, (void *)0x1001, 0, 0, GFP_KERNEL), -EINVAL); // looks internal
	EXPECT_EQ(idr_replace(&idr, ptr(1), -3), ERR_PTR(-EINVAL));
	EXPECT_EQ(idr_replace(&idr, (void *)0x1001, INT_MAX), ERR_PTR(-EINVAL));
	EXPECT_EQ(idr_replace(&idr, ptr(1), 17), ERR_PTR(-ENOENT));
	int neg = -5;
	EXPECT_EQ(idr_get_next(&idr, &neg), nullptr);
}

TEST_F(Idr, PreloadAndAllocationFailure)
{
	std::map<long, void *> used;
	for (int i = 0; i < 70; i++) {
		ASSERT_EQ(idr_alloc(&idr, ptr(i), 0, 0, GFP_KERNEL), i);
		used[i] = ptr(i);
	}
	host_fail_cache_allocs_after(0);
	EXPECT_EQ(idr_alloc(&idr, ptr(99), 5000, 0, GFP_NOWAIT), -ENOMEM);
	check(used);

	// The preload returns with preemption disabled even when it failed.
	idr_preload(GFP_KERNEL);
	EXPECT_EQ(current->preempt_count, 1);
	idr_preload_end();
	host_fail_cache_allocs_after(-1);

	// Preloaded, an allocation that cannot sleep cannot fail either.
	idr_preload(GFP_KERNEL);
	host_fail_cache_allocs_after(0);
	EXPECT_EQ(idr_alloc(&idr, ptr(99), 1 << 30, 0, GFP_NOWAIT), 1 << 30);
	idr_preload_end();
	used[1 << 30] = ptr(99);
	check(used);
}

class Ida : public ::testing::Test {
protected:
	struct ida ida;

	static void SetUpTestSuite() { radix_tree_boot_setup(); }

	void SetUp() override
	{
		ida_init(&ida);
		host_log().clear();
	}

	void TearDown() override
	{
		ida_destroy(&ida);
		EXPECT_TRUE(ida_is_empty(&ida));
		host_fail_cache_allocs_after(-1);
		host_fail_kmalloc_after(-1);
		host_cpuhp_teardown(CPUHP_RADIX_DEAD, 0);
		host_rcu_flush();
		EXPECT_EQ(host_kmem_cache_live("radix_tree_node"), 0) << "nodes leaked";
		EXPECT_EQ(host_kmalloc_live(), 0) << "bitmaps leaked";
		EXPECT_EQ(current->preempt_count, 0);
	}

	int get(int start)
	{
		int id, ret;
		do {
			if (!ida_pre_get(&ida, GFP_KERNEL))
				return -ENOMEM;
			ret = ida_get_new_above(&ida, start, &id);
		} while (ret == -EAGAIN);
		return ret ? ret : id;
	}

	// The free tag of each block is clear exactly when the block is full.
	void check(const std::set<int> &used)
	{
		std::map<unsigned long, int> per_block;
		std::set<radix_tree_node *> nodes;
		for (int id : used)
			per_block[id / 1024]++;
		radix_tree_iter iter;
		void **slot;
		size_t blocks = 0;
		radix_tree_for_each_slot(slot, &ida.ida_rt, &iter, 0) {
			blocks++;
			if (iter.node)
				nodes.insert(iter.node);
			EXPECT_TRUE(per_block.count(iter.index)) << "empty block " << iter.index << " kept";
			bool full = per_block[iter.index] == 1024;
			EXPECT_EQ(radix_tree_tag_get(&ida.ida_rt, iter.index, IDR_FREE), full ? 0 : 1);
			void *e = *slot;
			for (int b = 0; b < 1024; b++) {
				bool set;
				if (radix_tree_exceptional_entry(e))
					set = b + 2 < 64 && (((unsigned long)e >> (b + 2)) & 1);
				else
					set = (((ida_bitmap *)e)->bitmap[b / 64] >> (b % 64)) & 1;
				EXPECT_EQ(set, used.count((int)(iter.index * 1024 + b)) != 0) << "id " << iter.index * 1024 + b;
			}
		}
		EXPECT_EQ(blocks, per_block.size());
		for (radix_tree_node *n : nodes) {
			unsigned exc = 0;
			for (void *e : n->slots)
				exc += radix_tree_exceptional_entry(e);
			EXPECT_EQ(n->exceptional, exc);
		}
	}
};

TEST_F(Ida, RandomAllocationsMatchAModel)
{
	std::mt19937_64 rng(4);
	std::set<int> used;

	for (int op = 0; op < 6000; op++) {
		if (rng() % 5 < 3) {
			int start = rng() % 2 ? (int)(rng() % 3000) : (int)(rng() % 2000000);
			int want = start;
			while (used.count(want))
				want++;
			ASSERT_EQ(get(start), want) << "op " << op;
			used.insert(want);
		} else if (!used.empty()) {
			auto it = std::next(used.begin(), rng() % used.size());
			ida_remove(&ida, *it);
			used.erase(it);
		}
		if (op % 20 == 0) {
			host_rcu_flush();
			check(used);
		}
		if (HasFailure())
			FAIL() << "op " << op;
	}
	EXPECT_EQ(host_log().find("not allocated"), std::string::npos);
}

TEST_F(Ida, PackedEntryGrowsIntoABitmap)
{
	long base = host_kmalloc_live();
	EXPECT_EQ(get(0), 0);
	// Id 0 sits in the root as a packed entry with bit 2 set.
	EXPECT_EQ(ida.ida_rt.rnode, (void *)((1UL << 2) | RADIX_TREE_EXCEPTIONAL_ENTRY));
	for (int i = 1; i < 62; i++)
		ASSERT_EQ(get(0), i);
	EXPECT_TRUE(radix_tree_exceptional_entry(ida.ida_rt.rnode));
	EXPECT_EQ(host_kmalloc_live(), base + 1); // only the spare
	// Id 62 no longer fits in the packed word.
	EXPECT_EQ(get(0), 62);
	EXPECT_FALSE(radix_tree_exception(ida.ida_rt.rnode));
	std::set<int> used;
	for (int i = 0; i <= 62; i++)
		used.insert(i);
	check(used);

	// Freeing the last id of a bitmap block frees the bitmap.
	for (int i = 0; i <= 62; i++)
		ida_remove(&ida, i);
	EXPECT_TRUE(ida_is_empty(&ida));

	// Freeing the only id of a packed block deletes the slot.
	EXPECT_EQ(get(5000), 5000);
	EXPECT_EQ(get(70000), 70000);
	ida_remove(&ida, 5000);
	EXPECT_EQ(radix_tree_lookup(&ida.ida_rt, 5000 / 1024), nullptr);
	check({70000});

	// A first id beyond the packed range goes straight into a bitmap.
	EXPECT_EQ(get(2048 + 100), 2048 + 100);
	EXPECT_FALSE(radix_tree_exception(radix_tree_lookup(&ida.ida_rt, 2)));
	check({70000, 2148});
}

TEST_F(Ida, FullBlocksAreSkipped)
{
	std::set<int> used;
	for (int i = 0; i < 1024 + 10; i++) {
		ASSERT_EQ(get(0), i);
		used.insert(i);
	}
	check(used);
	EXPECT_EQ(radix_tree_tag_get(&ida.ida_rt, 0, IDR_FREE), 0);
	ida_remove(&ida, 500);
	EXPECT_EQ(radix_tree_tag_get(&ida.ida_rt, 0, IDR_FREE), 1);
	EXPECT_EQ(get(100), 500);
	EXPECT_EQ(get(100), 1034);
}

TEST_F(Ida, SimpleGetRanges)
{
	EXPECT_EQ(ida_simple_get(&ida, 5, 5, GFP_KERNEL), -ENOSPC);
	EXPECT_EQ(ida_simple_get(&ida, 5, 7, GFP_KERNEL), 5);
	EXPECT_EQ(ida_simple_get(&ida, 5, 7, GFP_KERNEL), 6);
	EXPECT_EQ(ida_simple_get(&ida, 5, 7, GFP_KERNEL), -ENOSPC);
	EXPECT_EQ(ida_simple_get(&ida, 0, 0, GFP_KERNEL), 0);
	// `end` 0 reaches the last int, and no further.
	EXPECT_EQ(ida_simple_get(&ida, 0x7ffffffe, 0, GFP_KERNEL), 0x7ffffffe);
	EXPECT_EQ(ida_simple_get(&ida, 0x7ffffffe, 0, GFP_KERNEL), 0x7fffffff);
	EXPECT_EQ(ida_simple_get(&ida, 0x7ffffffe, 0, GFP_KERNEL), -ENOSPC);
	ida_simple_remove(&ida, 6);
	EXPECT_EQ(ida_simple_get(&ida, 5, 7, GFP_KERNEL), 6);
	check({0, 5, 6, 0x7ffffffe, 0x7fffffff});
	int id;
	EXPECT_EQ(ida_get_new_above(&ida, -1, &id), -ENOSPC);
}

TEST_F(Ida, RemovingAFreeIdWarnsAndChangesNothing)
{
	EXPECT_EQ(get(0), 0);
	EXPECT_EQ(get(100), 100);
	ida_remove(&ida, 100);
	struct {
		int id;
	} cases[] = {{100}, {1}, {70}, {5000}, {-1}};
	for (auto &tc : cases) {
		host_log().clear();
		ida_remove(&ida, tc.id);
		EXPECT_NE(host_log().find("ida_remove called for id=" + std::to_string(tc.id) +
		                          " which is not allocated.\n"),
		          std::string::npos)
			<< tc.id;
		check({0});
	}
}

TEST_F(Ida, ShortMemoryIsReported)
{
	// Without a spare bitmap the caller is asked to prepare again.
	EXPECT_EQ(get(0), 0);
	host_cpuhp_teardown(CPUHP_RADIX_DEAD, 0);
	int id;
	EXPECT_EQ(ida_get_new_above(&ida, 62, &id), -EAGAIN);
	host_fail_kmalloc_after(0);
	EXPECT_EQ(ida_pre_get(&ida, GFP_KERNEL), 0);
	EXPECT_EQ(ida_simple_get(&ida, 0, 0, GFP_KERNEL), -ENOMEM);
	host_fail_kmalloc_after(-1);

	// With a spare bitmap but no nodes to be had, preparing fails instead
	// of letting the caller retry forever.
	ASSERT_EQ(ida_pre_get(&ida, GFP_KERNEL), 1);
	host_cpuhp_teardown(CPUHP_RADIX_DEAD, 0);
	host_fail_kmalloc_after(-1);
	EXPECT_EQ(ida_pre_get(&ida, GFP_KERNEL), 1); // refills
	host_fail_cache_allocs_after(0);
	EXPECT_EQ(ida_get_new_above(&ida, 1 << 20, &id), 0); // nodes from the reserve
	host_cpuhp_teardown(CPUHP_RADIX_DEAD, 0);
	EXPECT_EQ(ida_pre_get(&ida, GFP_KERNEL), 0);
	EXPECT_EQ(ida_simple_get(&ida, 1 << 25, 0, GFP_KERNEL), -ENOMEM);
	host_fail_cache_allocs_after(-1);
	check({0, 1 << 20});
}

} // namespace
