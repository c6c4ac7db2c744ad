// B+trees against std::map for the three key geometries, with the node
// layout checked after every operation: pairs in descending order, a used
// part ended by the first null value, interior keys bounding their subtrees
// from below, every leaf at the same depth, and no node leaked.
#include <algorithm>
#include <array>
#include <cstdlib>
#include <cstring>
#include <map>
#include <random>
#include <vector>
#include <gtest/gtest.h>
#include "support/host_support.h"
#include <zorva/btree.h>
#include <zorva/errno.h>

namespace {

using key_t2 = std::array<unsigned long, 2>;

class BTree : public ::testing::Test {
protected:
	btree_head head{};
	btree_geo *geo = &btree_geo64; // the geometry the tree in `head` uses

	static void SetUpTestSuite() { btree_cache_setup(); }

	void SetUp() override { ASSERT_EQ(btree_init(&head), 0); }

	void TearDown() override
	{
		btree_grim_visitor(&head, geo, 0, nullptr, nullptr);
		btree_destroy(&head);
		EXPECT_EQ(host_kmem_cache_live("btree_node"), 0) << "nodes leaked";
	}
};

int cmp(const unsigned long *a, const unsigned long *b, int len)
{
	for (int i = 0; i < len; i++)
		if (a[i] != b[i])
			return a[i] < b[i] ? -1 : 1;
	return 0;
}

struct layout_checker {
	btree_geo *geo;
	size_t nodes = 0, pairs = 0;

	unsigned long *key(unsigned long *node, int i) { return &node[i * geo->keylen]; }
	void *val(unsigned long *node, int i) { return (void *)node[geo->no_longs + i]; }

	// Returns the smallest key of the subtree into `min`.
	void check(unsigned long *node, int height, unsigned long *min)
	{
		nodes++;
		int fill = 0;
		while (fill < geo->no_pairs && val(node, fill))
			fill++;
		ASSERT_GT(fill, 0) << "empty node below the root";
		for (int i = fill; i < geo->no_pairs; i++) {
			EXPECT_EQ(val(node, i), nullptr);
			for (int w = 0; w < geo->keylen; w++)
				EXPECT_EQ(key(node, i)[w], 0u) << "stale key in an unused pair";
		}
		for (int i = 1; i < fill; i++)
			EXPECT_GT(cmp(key(node, i - 1), key(node, i), geo->keylen), 0) << "pairs out of order";
		for (int i = 0; i < fill; i++) {
			if (height == 1) {
				pairs++;
				continue;
			}
			unsigned long child_min[2];
			check((unsigned long *)val(node, i), height - 1, child_min);
			EXPECT_LE(cmp(key(node, i), child_min, geo->keylen), 0) << "interior key above its subtree";
			if (i > 0) { // the previous (larger) subtree starts above this one's lower bound
				EXPECT_GT(cmp(key(node, i - 1), key(node, i), geo->keylen), 0);
			}
		}
		if (height == 1)
			memcpy(min, key(node, fill - 1), geo->keylen * sizeof(long));
		else
			memcpy(min, min_of_last(node, height, fill), geo->keylen * sizeof(long));
	}

	unsigned long *min_of_last(unsigned long *node, int height, int fill)
	{
		for (;;) {
			node = (unsigned long *)val(node, fill - 1);
			if (--height == 1)
				break;
			fill = 0;
			while (fill < geo->no_pairs && val(node, fill))
				fill++;
		}
		fill = 0;
		while (fill < geo->no_pairs && val(node, fill))
			fill++;
		return key(node, fill - 1);
	}
};

// `only_tree`: no other tree holds nodes, so every live node must be
// reachable.
void check_layout(btree_head *head, btree_geo *geo, size_t expected_pairs, bool only_tree = true)
{
	layout_checker c{geo};
	unsigned long min[2];
	if (head->height == 0) {
		EXPECT_EQ(head->node, nullptr);
		EXPECT_EQ(expected_pairs, 0u);
		return;
	}
	if (expected_pairs == 0 && head->height == 1) {
		// An emptied tree keeps its empty root leaf.
		EXPECT_EQ(c.val(head->node, 0), nullptr);
		return;
	}
	c.check(head->node, head->height, min);
	EXPECT_EQ(c.pairs, expected_pairs);
	if (only_tree) {
		EXPECT_EQ((long)c.nodes, host_kmem_cache_live("btree_node"));
	}
}

struct geometry {
	const char *name;
	btree_geo *geo;
	key_t2 (*make)(std::mt19937_64 &rng);
};

key_t2 key32(std::mt19937_64 &rng) { return {rng() % 3000, 0}; }
key_t2 key64(std::mt19937_64 &rng) { return {rng() % 2 ? rng() % 3000 : rng(), 0}; }
key_t2 key128(std::mt19937_64 &rng) { return {rng() % 4, rng() % 2 ? rng() % 1000 : rng()}; }

TEST_F(BTree, RandomOperationsMatchAMap)
{
	geometry geos[] = {{"32", &btree_geo32, key32}, {"64", &btree_geo64, key64}, {"128", &btree_geo128, key128}};

	for (auto &g : geos) {
		std::mt19937_64 rng(42);
		std::map<key_t2, void *> model;
		unsigned long next_val = 0x1000;
		geo = g.geo;
		int len = g.geo->keylen;

		for (int op = 0; op < 6000; op++) {
			key_t2 k = g.make(rng);
			unsigned choice = rng() % 10;
			if (model.size() < 400 && choice < 5) {
				if (model.count(k))
					continue;
				void *v = (void *)(next_val += 16);
				ASSERT_EQ(btree_insert(&head, g.geo, k.data(), v, GFP_KERNEL), 0);
				model[k] = v;
			} else if (choice < 8) {
				// Remove a present key, or try an absent one.
				if (!model.empty() && rng() % 4)
					k = std::next(model.begin(), rng() % model.size())->first;
				auto it = model.find(k);
				void *want = it == model.end() ? nullptr : it->second;
				ASSERT_EQ(btree_remove(&head, g.geo, k.data()), want);
				if (want)
					model.erase(it);
			} else if (choice == 8) {
				auto it = model.find(k);
				void *v = (void *)(next_val += 16);
				ASSERT_EQ(btree_update(&head, g.geo, k.data(), v), it == model.end() ? -ENOENT : 0);
				if (it != model.end())
					it->second = v;
			} else {
				// The previous key, from a present or an arbitrary key.
				if (!model.empty() && rng() % 2)
					k = std::next(model.begin(), rng() % model.size())->first;
				auto it = model.lower_bound(k);
				key_t2 got = k;
				void *v = btree_get_prev(&head, g.geo, got.data());
				if (it == model.begin()) {
					ASSERT_EQ(v, nullptr);
				} else {
					--it;
					ASSERT_EQ(v, it->second) << "geo " << g.name << " op " << op;
					ASSERT_EQ(cmp(got.data(), it->first.data(), len), 0);
				}
			}
			check_layout(&head, g.geo, model.size());
			if (HasFailure())
				FAIL() << "geo " << g.name << " op " << op;
		}

		for (auto &[k, v] : model) {
			key_t2 kk = k;
			ASSERT_EQ(btree_lookup(&head, g.geo, kk.data()), v);
		}
		key_t2 last{};
		if (!model.empty()) {
			EXPECT_EQ(btree_last(&head, g.geo, last.data()), model.rbegin()->second);
			EXPECT_EQ(last, model.rbegin()->first);
		}
		// Drain in random order down to nothing.
		while (!model.empty()) {
			auto it = std::next(model.begin(), rng() % model.size());
			key_t2 kk = it->first;
			ASSERT_EQ(btree_remove(&head, g.geo, kk.data()), it->second);
			model.erase(it);
			check_layout(&head, g.geo, model.size());
		}
		EXPECT_EQ(btree_last(&head, g.geo, last.data()), nullptr);
		btree_grim_visitor(&head, g.geo, 0, nullptr, nullptr);
	}
}

TEST_F(BTree, NinthKeySplitsTheRootLeaf)
{
	for (unsigned long k = 1; k <= 9; k++) {
		ASSERT_EQ(btree_insert(&head, &btree_geo64, &k, (void *)(k * 16), GFP_KERNEL), 0);
		EXPECT_EQ(head.height, k < 9 ? 1 : 2) << "after key " << k;
	}
	check_layout(&head, &btree_geo64, 9);

	// Removing down to one pair shrinks it back to one level.
	for (unsigned long k = 9; k >= 2; k--) {
		ASSERT_EQ(btree_remove(&head, &btree_geo64, &k), (void *)(k * 16));
		check_layout(&head, &btree_geo64, k - 1);
	}
	EXPECT_EQ(head.height, 1);
	unsigned long one = 1;
	EXPECT_EQ(btree_lookup(&head, &btree_geo64, &one), (void *)16);
}

TEST_F(BTree, AbsentKeysChangeNothing)
{
	for (unsigned long k = 10; k < 30; k += 2)
		ASSERT_EQ(btree_insert(&head, &btree_geo64, &k, (void *)(k * 16), GFP_KERNEL), 0);
	for (unsigned long k : {0UL, 5UL, 11UL, 29UL, 100UL}) {
		unsigned long kk = k;
		EXPECT_EQ(btree_remove(&head, &btree_geo64, &kk), nullptr) << k;
		EXPECT_EQ(btree_lookup(&head, &btree_geo64, &kk), nullptr) << k;
		// An absent key is not created by an update, not even key 0, which
		// the unused pairs of a leaf hold.
		EXPECT_EQ(btree_update(&head, &btree_geo64, &kk, (void *)8), -ENOENT) << k;
		check_layout(&head, &btree_geo64, 10);
	}
	unsigned long k = 10;
	EXPECT_EQ(btree_get_prev(&head, &btree_geo64, &k), nullptr) << "below the smallest key";
	k = 0;
	EXPECT_EQ(btree_get_prev(&head, &btree_geo64, &k), nullptr) << "below the zero key";
	k = 11;
	EXPECT_EQ(btree_get_prev(&head, &btree_geo64, &k), (void *)(10 * 16));
	EXPECT_EQ(k, 10u);
}

// A key that lies below every key of a full leaf and happens to equal the
// leaf's first value must not be taken for a stored key.
TEST_F(BTree, KeyBelowAFullLeafIsNotFound)
{
	static char values[8];
	for (int i = 0; i < 8; i++) {
		unsigned long k = ~0UL - i;
		ASSERT_EQ(btree_insert(&head, &btree_geo64, &k, &values[i], GFP_KERNEL), 0);
	}
	unsigned long k = (unsigned long)&values[0];
	EXPECT_EQ(btree_remove(&head, &btree_geo64, &k), nullptr);
	check_layout(&head, &btree_geo64, 8);
}

// Interior keys stay lower bounds after removals; when the only key below an
// interior key of zero goes, there is no previous key for anything below the
// next larger interior key.
TEST_F(BTree, PreviousKeyBelowAZeroInteriorKey)
{
	for (unsigned long k = 10; k <= 18; k++)
		ASSERT_EQ(btree_insert(&head, &btree_geo64, &k, (void *)(k * 16), GFP_KERNEL), 0);
	unsigned long zero = 0;
	ASSERT_EQ(btree_insert(&head, &btree_geo64, &zero, (void *)8, GFP_KERNEL), 0);
	ASSERT_EQ(head.height, 2);
	ASSERT_EQ(btree_remove(&head, &btree_geo64, &zero), (void *)8);

	unsigned long k = 5;
	EXPECT_EQ(btree_get_prev(&head, &btree_geo64, &k), nullptr);
	k = 14;
	EXPECT_EQ(btree_get_prev(&head, &btree_geo64, &k), (void *)(13 * 16));
	EXPECT_EQ(k, 13u);
}

// Removals leave interior keys below the keys of their subtrees (and empty
// nodes' entries gone from their parents), so a search for the previous key
// may have to start over below an interior key more than once.
// After these operations an interior node has lost the entry of a node that
// emptied, so its parent's key lies below all its keys: looking for the key
// before 24 or 25 has to start over below an interior key twice.
TEST_F(BTree, PreviousKeyNeedsMoreThanOneRestart)
{
	const char *ops = "i75 i76 i17 i92 i45 i9 i55 i38 i20 i28 i23 i13 i33 i2 i1 i31 i3 i8 r9 i27 i21 "
	                  "i9 i30 i29 i12 i11 i10 i25 r29 r21 r23 r20";
	std::map<unsigned long, void *> model;
	geo = &btree_geo128;
	for (const char *p = ops; *p;) {
		char op = *p++;
		unsigned long n = strtoul(p, (char **)&p, 10), k[2] = {0, n};
		if (op == 'i') {
			ASSERT_EQ(btree_insert(&head, geo, k, (void *)(n * 16), GFP_KERNEL), 0);
			model[n] = (void *)(n * 16);
		} else {
			ASSERT_EQ(btree_remove(&head, geo, k), (void *)(n * 16));
			model.erase(n);
		}
		while (*p == ' ')
			p++;
	}
	ASSERT_EQ(head.height, 3);
	check_layout(&head, geo, model.size());
	for (unsigned long q = 1; q <= 100; q++) {
		auto it = model.lower_bound(q);
		unsigned long k[2] = {0, q};
		void *want = it == model.begin() ? nullptr : std::prev(it)->second;
		EXPECT_EQ(btree_get_prev(&head, geo, k), want) << "previous key of " << q;
	}
}

struct visit_log {
	std::vector<std::pair<key_t2, size_t>> seen;
};

void record64(void *elem, unsigned long opaque, u64 key, size_t index)
{
	((visit_log *)opaque)->seen.push_back({{(unsigned long)key, 0}, index});
}

void record32(void *elem, unsigned long opaque, u32 key, size_t index)
{
	((visit_log *)opaque)->seen.push_back({{key, 0}, index});
}

void record128(void *elem, unsigned long opaque, u64 k1, u64 k2, size_t index)
{
	((visit_log *)opaque)->seen.push_back({{(unsigned long)k1, (unsigned long)k2}, index});
}

void recordl(void *elem, unsigned long opaque, unsigned long key, size_t index)
{
	((visit_log *)opaque)->seen.push_back({{key, 0}, index});
}

TEST_F(BTree, VisitorsWalkInDescendingOrder)
{
	struct {
		btree_geo *geo;
		void (*adapter)(void *, unsigned long, unsigned long *, size_t, void *);
		void *fn;
	} cases[] = {
		{&btree_geo32, visitor32, (void *)record32},
		{&btree_geo64, visitor64, (void *)record64},
		{&btree_geo64, visitorl, (void *)recordl},
		{&btree_geo128, visitor128, (void *)record128},
	};
	for (auto &tc : cases) {
		std::vector<key_t2> keys;
		geo = tc.geo;
		for (unsigned long i = 0; i < 40; i++) {
			key_t2 k = {tc.geo->keylen == 2 ? i % 3 : i * 7, tc.geo->keylen == 2 ? i * 5 : 0};
			ASSERT_EQ(btree_insert(&head, tc.geo, k.data(), (void *)((i + 1) * 16), GFP_KERNEL), 0);
			keys.push_back(k);
		}
		std::sort(keys.rbegin(), keys.rend());

		visit_log log;
		EXPECT_EQ(btree_visitor(&head, tc.geo, (unsigned long)&log, tc.adapter, tc.fn), 40u);
		ASSERT_EQ(log.seen.size(), 40u);
		for (size_t i = 0; i < 40; i++) {
			EXPECT_EQ(log.seen[i].first, keys[i]);
			EXPECT_EQ(log.seen[i].second, i);
		}
		// Without a user function only the count comes back.
		EXPECT_EQ(btree_visitor(&head, tc.geo, 0, tc.adapter, nullptr), 40u);

		log.seen.clear();
		EXPECT_EQ(btree_grim_visitor(&head, tc.geo, (unsigned long)&log, tc.adapter, tc.fn), 40u);
		EXPECT_EQ(log.seen.size(), 40u);
		EXPECT_EQ(head.node, nullptr);
		EXPECT_EQ(head.height, 0);
		EXPECT_EQ(host_kmem_cache_live("btree_node"), 0);
	}
}

TEST_F(BTree, MergeMovesEveryPair)
{
	btree_head victim;
	ASSERT_EQ(btree_init(&victim), 0);
	for (unsigned long k = 0; k < 50; k++)
		ASSERT_EQ(btree_insert(&victim, &btree_geo64, &k, (void *)((k + 1) * 16), GFP_KERNEL), 0);

	// Into an empty tree: the victim's nodes change hands.
	unsigned long *victim_root = victim.node;
	ASSERT_EQ(btree_merge(&head, &victim, &btree_geo64, GFP_KERNEL), 0);
	EXPECT_EQ(head.node, victim_root);
	EXPECT_EQ(victim.node, nullptr);
	EXPECT_EQ(victim.height, 0);

	// Into a non-empty tree: pair by pair.
	for (unsigned long k = 100; k < 130; k++)
		ASSERT_EQ(btree_insert(&victim, &btree_geo64, &k, (void *)((k + 1) * 16), GFP_KERNEL), 0);
	ASSERT_EQ(btree_merge(&head, &victim, &btree_geo64, GFP_KERNEL), 0);
	check_layout(&head, &btree_geo64, 80, false);
	unsigned long k = 0;
	EXPECT_EQ(btree_last(&victim, &btree_geo64, &k), nullptr);
	for (unsigned long k2 : {0UL, 49UL, 100UL, 129UL})
		EXPECT_EQ(btree_lookup(&head, &btree_geo64, &k2), (void *)((k2 + 1) * 16));
	btree_grim_visitor(&victim, &btree_geo64, 0, nullptr, nullptr);
	btree_destroy(&victim);
}

TEST_F(BTree, AllocationFailures)
{
	// The pool record itself.
	btree_head other;
	host_fail_kmalloc_after(0);
	EXPECT_EQ(btree_init(&other), -ENOMEM);
	host_fail_kmalloc_after(-1);

	// Nodes come from a pool without a reserve: a caller that may not
	// sleep sees the cache's failure (one that may sleep would wait).
	host_fail_cache_allocs_after(0);
	unsigned long k = 1;
	EXPECT_EQ(btree_insert(&head, &btree_geo64, &k, (void *)16, GFP_NOWAIT), -ENOMEM);
	host_fail_cache_allocs_after(-1);

	for (k = 1; k <= 8; k++)
		ASSERT_EQ(btree_insert(&head, &btree_geo64, &k, (void *)(k * 16), GFP_KERNEL), 0);
	// The ninth key needs a split and a new root: fail each in turn.
	for (long n : {0L, 1L}) {
		host_fail_cache_allocs_after(n);
		k = 9;
		EXPECT_EQ(btree_insert(&head, &btree_geo64, &k, (void *)(9 * 16), GFP_NOWAIT), -ENOMEM);
		host_fail_cache_allocs_after(-1);
		for (unsigned long j = 1; j <= 8; j++)
			EXPECT_EQ(btree_lookup(&head, &btree_geo64, &j), (void *)(j * 16));
		EXPECT_EQ(btree_lookup(&head, &btree_geo64, &k), nullptr);
	}
	k = 9;
	EXPECT_EQ(btree_insert(&head, &btree_geo64, &k, (void *)(9 * 16), GFP_KERNEL), 0);
	check_layout(&head, &btree_geo64, 9);
}

} // namespace

namespace {

TEST_F(BTree, CallerErrorsAreFatal)
{
	unsigned long k = 3;
	ASSERT_EQ(btree_insert(&head, &btree_geo64, &k, (void *)16, GFP_KERNEL), 0);
	EXPECT_DEATH(btree_insert(&head, &btree_geo64, &k, (void *)32, GFP_KERNEL), "BUG"); // key present
	k = 4;
	EXPECT_DEATH(btree_insert(&head, &btree_geo64, &k, nullptr, GFP_KERNEL), "BUG"); // null value
	EXPECT_DEATH(btree_merge(&head, &head, &btree_geo64, GFP_KERNEL), "BUG");
}

} // namespace
