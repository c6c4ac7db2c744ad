// The lock validator's pure logic: the chain key and the hash buckets
// (known answers of the mixing steps, order sensitivity, spread), and the
// breadth-first search of the dependency graph over a graph built by hand
// (shortest paths and their parents, both directions, each class visited
// once, the queue limit, a broken entry).
#include <gtest/gtest.h>
#include <set>
#include <vector>
#include "../../kernel/locking/lockdep_internals.h"

using namespace lockdep;

namespace {

TEST(LockdepChainKey, KnownAnswers)
{
	EXPECT_EQ(iterate_chain_key(0, 1), 0x9810de967d633d2bULL);
	EXPECT_EQ(iterate_chain_key(iterate_chain_key(0, 1), 2), 0xd06546c1988f7177ULL);
	EXPECT_EQ(iterate_chain_key(0x123456789abcdef0ULL, 8191), 0xbfb3fbaa01455cd9ULL);
}

TEST(LockdepChainKey, OrderAndContentMatter)
{
	u64 ab = iterate_chain_key(iterate_chain_key(0, 1), 2);
	u64 ba = iterate_chain_key(iterate_chain_key(0, 2), 1);
	EXPECT_EQ(ba, 0xa2385f18fc6912fdULL);
	EXPECT_NE(ab, ba);
	// Every chain of one or two classes out of the first 300 has a key of
	// its own.
	std::set<u64> keys;
	size_t chains = 0;
	for (u32 a = 1; a <= 300; a++) {
		u64 k = iterate_chain_key(0, a);
		keys.insert(k);
		chains++;
		for (u32 b = 1; b <= 300; b++, chains++)
			keys.insert(iterate_chain_key(k, b));
	}
	EXPECT_EQ(keys.size(), chains);
}

TEST(LockdepChainKey, BucketsAreTheTopBitsAndSpread)
{
	EXPECT_EQ(hash_bucket(0xffff000008275c00ULL, CLASSHASH_BITS), 849u);
	EXPECT_EQ(hash_bucket(0xd06546c1988f7177ULL, CHAINHASH_BITS), 15861u);
	// Keys 8 bytes apart (sub-keys of consecutive static keys) fill the
	// class buckets evenly.
	std::vector<int> load(CLASSHASH_SIZE);
	for (u64 i = 0; i < 8 * CLASSHASH_SIZE; i++) {
		unsigned long b = hash_bucket(0xffff000008200000ULL + 8 * i, CLASSHASH_BITS);
		ASSERT_LT(b, CLASSHASH_SIZE);
		load[b]++;
	}
	for (int l : load)
		EXPECT_LE(l, 24);
}

// A graph of classes with edges added as the validator adds them: one
// entry in the "after" list of the source and one in the "before" list of
// the target.
struct Graph {
	std::vector<lockdep_class> classes;
	std::vector<lockdep_dependency> entries;

	explicit Graph(size_t n, size_t max_edges = 64) : classes(n), entries(2 * max_edges)
	{
		for (lockdep_class &c : classes) {
			INIT_LIST_HEAD(&c.locks_after);
			INIT_LIST_HEAD(&c.locks_before);
			c.dep_gen_id = 0;
			c.usage_mask = 0;
		}
		entries.clear();
		entries.reserve(2 * max_edges);
	}
	void edge(size_t from, size_t to)
	{
		entries.push_back({});
		lockdep_dependency &fwd = entries.back();
		fwd.dep_class = &classes[to];
		list_add_tail_release(&fwd.entry, &classes[from].locks_after);
		entries.push_back({});
		lockdep_dependency &back = entries.back();
		back.dep_class = &classes[from];
		list_add_tail_release(&back.entry, &classes[to].locks_before);
	}
	int search(size_t from, size_t to, bfs_direction dir, lockdep_dependency **target)
	{
		root = {};
		root.dep_class = &classes[from];
		return bfs_search(&root, &classes[to], class_equal, dir, target);
	}
	size_t index(const lockdep_dependency *e) const { return e->dep_class - classes.data(); }
	lockdep_dependency root;
};

TEST(LockdepSearch, FindsTheShortestPathForwardsAndBackwards)
{
	// 0 -> 1 -> 2 -> 3, and a shortcut 0 -> 4 -> 3; 5 is on its own.
	Graph g(6);
	g.edge(0, 1);
	g.edge(1, 2);
	g.edge(2, 3);
	g.edge(0, 4);
	g.edge(4, 3);
	lockdep_dependency *target;

	ASSERT_EQ(g.search(0, 3, bfs_direction::forwards, &target), 0);
	EXPECT_EQ(g.index(target), 3u);
	EXPECT_EQ(bfs_depth(target), 2);
	ASSERT_NE(target->parent, nullptr);
	EXPECT_EQ(g.index(target->parent), 4u);
	EXPECT_EQ(target->parent->parent, &g.root);

	ASSERT_EQ(g.search(3, 1, bfs_direction::backwards, &target), 0);
	EXPECT_EQ(bfs_depth(target), 2);
	EXPECT_EQ(g.index(target->parent), 2u);

	// Edges have a direction; a lone class has nothing to search.
	EXPECT_EQ(g.search(3, 0, bfs_direction::forwards, &target), 1);
	EXPECT_EQ(g.search(5, 0, bfs_direction::forwards, &target), 1);
	// The source itself matches at depth 0.
	ASSERT_EQ(g.search(2, 2, bfs_direction::forwards, &target), 0);
	EXPECT_EQ(target, &g.root);
	EXPECT_EQ(bfs_depth(target), 0);
}

bool count_all(lockdep_dependency *, void *data)
{
	++*(int *)data;
	return false;
}

TEST(LockdepSearch, VisitsEachClassOnceAndCountsTheSource)
{
	// A diamond and a cycle back to the top: 0 -> {1, 2} -> 3 -> 0.
	Graph g(4);
	g.edge(0, 1);
	g.edge(0, 2);
	g.edge(1, 3);
	g.edge(2, 3);
	g.edge(3, 0);
	int count = 0;
	lockdep_dependency *target;
	g.root = {};
	g.root.dep_class = &g.classes[0];
	EXPECT_EQ(bfs_search(&g.root, &count, count_all, bfs_direction::forwards, &target), 1);
	EXPECT_EQ(count, 4);

	// A second search starts afresh (new generation).
	count = 0;
	g.root = {};
	g.root.dep_class = &g.classes[3];
	EXPECT_EQ(bfs_search(&g.root, &count, count_all, bfs_direction::backwards, &target), 1);
	EXPECT_EQ(count, 4);
}

TEST(LockdepSearch, UsageMatchLooksAtTheClassBits)
{
	Graph g(3);
	g.edge(0, 1);
	g.edge(1, 2);
	g.classes[2].usage_mask = 1UL << LOCK_ENABLED_HARDIRQ;
	lockdep_dependency *target;
	g.root = {};
	g.root.dep_class = &g.classes[0];
	ASSERT_EQ(bfs_search(&g.root, (void *)(unsigned long)LOCK_ENABLED_HARDIRQ, usage_match,
	                     bfs_direction::forwards, &target), 0);
	EXPECT_EQ(g.index(target), 2u);
	g.root = {};
	g.root.dep_class = &g.classes[0];
	EXPECT_EQ(bfs_search(&g.root, (void *)(unsigned long)LOCK_USED_IN_HARDIRQ, usage_match,
	                     bfs_direction::forwards, &target), 1);
	EXPECT_EQ(exclusive_bit(LOCK_USED_IN_HARDIRQ), (unsigned)LOCK_ENABLED_HARDIRQ);
	EXPECT_EQ(exclusive_bit(LOCK_ENABLED_SOFTIRQ_READ), (unsigned)LOCK_USED_IN_SOFTIRQ);
}

TEST(LockdepSearch, QueueOverflowAndBrokenEntriesAreErrors)
{
	// One class with more successors than the queue holds.
	const size_t n = MAX_CIRCULAR_QUEUE_SIZE + 2;
	Graph g(n + 1, n);
	for (size_t i = 1; i <= n; i++)
		g.edge(0, i);
	lockdep_dependency *target;
	// Each entry is matched before it is queued: the 4095th still is...
	EXPECT_EQ(g.search(0, MAX_CIRCULAR_QUEUE_SIZE - 1, bfs_direction::forwards, &target), 0);
	// ... the one after it no longer fits, and the search ends there.
	EXPECT_EQ(g.search(0, n, bfs_direction::forwards, &target), -1);
	int count = 0;
	g.root = {};
	g.root.dep_class = &g.classes[0];
	EXPECT_EQ(bfs_search(&g.root, &count, count_all, bfs_direction::forwards, &target), -1);
	// The source, the 4095 queued and the one that did not fit.
	EXPECT_EQ(count, (int)MAX_CIRCULAR_QUEUE_SIZE + 1);

	Graph h(2);
	h.edge(0, 1);
	h.entries[0].dep_class = nullptr;
	count = 0;
	h.root = {};
	h.root.dep_class = &h.classes[0];
	EXPECT_EQ(bfs_search(&h.root, &count, count_all, bfs_direction::forwards, &target), -2);
}

} // namespace
