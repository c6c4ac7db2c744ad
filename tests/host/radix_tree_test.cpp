// Radix trees against std::map with three tag sets, the node layout checked
// after the operations (counts, exceptional counts, shifts, parent links and
// tag propagation), plus the edge cases of growth, shrinking, iteration and
// preloading.
#include <map>
#include <random>
#include <set>
#include <vector>
#include <gtest/gtest.h>
#include "support/host_support.h"
#include "support/host_services.h"
#include <zorva/cpuhotplug.h>
#include <zorva/errno.h>
#include <zorva/radix-tree.h>
#include <zorva/sched.h>

namespace {

void *item(unsigned long index) { return (void *)(((index * 0x9E3779B97F4A7C15UL) | 4) & ~3UL); }
void *exceptional(unsigned long index) { return (void *)((index << RADIX_TREE_EXCEPTIONAL_SHIFT) | 2); }

radix_tree_node *to_node(void *entry) { return (radix_tree_node *)((unsigned long)entry & ~1UL); }

struct model {
	std::map<unsigned long, void *> entries;
	std::set<unsigned long> tags[RADIX_TREE_MAX_TAGS];
};

long live_nodes()
{
	host_rcu_flush();
	return host_kmem_cache_live("radix_tree_node");
}

class RadixTree : public ::testing::Test {
protected:
	radix_tree_root root;

	static void SetUpTestSuite() { radix_tree_boot_setup(); }

	void SetUp() override
	{
		INIT_RADIX_TREE(&root, GFP_KERNEL);
		host_log().clear();
	}

	void TearDown() override
	{
		radix_tree_iter iter;
		void **slot;
		radix_tree_for_each_slot(slot, &root, &iter, 0) radix_tree_iter_delete(&root, &iter, slot);
		EXPECT_TRUE(radix_tree_empty(&root));
		host_fail_cache_allocs_after(-1);
		host_cpuhp_teardown(CPUHP_RADIX_DEAD, 0);
		EXPECT_EQ(live_nodes(), 0) << "nodes leaked";
		EXPECT_EQ(current->preempt_count, 0) << "preemption left disabled";
	}

	// Walks the subtree of `node`; collects entries by canonical index and
	// returns the node count.
	size_t check_node(radix_tree_node *node, radix_tree_node *parent, unsigned offset, unsigned long base,
	                  const model &m, std::map<unsigned long, void *> &found)
	{
		size_t nodes = 1;
		unsigned count = 0, exc = 0;

		EXPECT_EQ(node->parent, parent);
		EXPECT_EQ(node->root, &root);
		if (parent) {
			EXPECT_EQ(node->offset, offset);
			EXPECT_EQ(node->shift + RADIX_TREE_MAP_SHIFT, parent->shift);
		}
		EXPECT_EQ(node->shift % RADIX_TREE_MAP_SHIFT, 0);
		for (unsigned i = 0; i < RADIX_TREE_MAP_SIZE; i++) {
			void *e = node->slots[i];
			unsigned long index = base + ((unsigned long)i << node->shift);
			bool bit[RADIX_TREE_MAX_TAGS];
			for (int t = 0; t < RADIX_TREE_MAX_TAGS; t++)
				bit[t] = (node->tags[t][0] >> i) & 1;

			if (!e) {
				for (int t = 0; t < RADIX_TREE_MAX_TAGS; t++)
					EXPECT_FALSE(bit[t]) << "tag on an empty slot";
				continue;
			}
			count++;
			void **target = (void **)to_node(e);
			if (radix_tree_is_internal_node(e) && target >= node->slots && target < node->slots + i) {
				// A sibling entry: follows its canonical slot without a gap.
				EXPECT_TRUE(node->slots[i - 1] == e || &node->slots[i - 1] == target);
				if (radix_tree_exceptional_entry(*target))
					exc++;
				for (int t = 0; t < RADIX_TREE_MAX_TAGS; t++)
					EXPECT_FALSE(bit[t]) << "tag on a sibling slot";
				continue;
			}
			if (radix_tree_is_internal_node(e)) {
				radix_tree_node *child = to_node(e);
				nodes += check_node(child, node, i, index, m, found);
				for (int t = 0; t < RADIX_TREE_MAX_TAGS; t++)
					EXPECT_EQ(bit[t], child->tags[t][0] != 0) << "tag " << t << " not propagated";
				continue;
			}
			if (radix_tree_exceptional_entry(e))
				exc++;
			found[index] = e;
			for (int t = 0; t < RADIX_TREE_MAX_TAGS; t++)
				EXPECT_EQ(bit[t], m.tags[t].count(index) != 0) << "tag " << t << " of index " << index;
		}
		EXPECT_EQ(node->count, count);
		EXPECT_EQ(node->exceptional, exc);
		return nodes;
	}

	// Returns the number of nodes in the tree.
	size_t check_tree(const model &m)
	{
		std::map<unsigned long, void *> found;
		size_t nodes = 0;
		void *top = root.rnode;

		if (radix_tree_is_internal_node(top))
			nodes = check_node(to_node(top), nullptr, 0, 0, m, found);
		else if (top)
			found[0] = top;
		EXPECT_EQ(found, m.entries);
		for (int t = 0; t < RADIX_TREE_MAX_TAGS; t++)
			EXPECT_EQ(radix_tree_tagged(&root, t) != 0, !m.tags[t].empty()) << "root tag " << t;
		return nodes;
	}
};

std::vector<unsigned long> walk(radix_tree_root *root, unsigned long start, int flags)
{
	std::vector<unsigned long> got;
	radix_tree_iter iter;
	void **slot;

	for (slot = radix_tree_iter_init(&iter, start); slot || (slot = radix_tree_next_chunk(root, &iter, flags));
	     slot = radix_tree_next_slot(slot, &iter, flags)) {
		got.push_back(iter.index);
		if (got.size() > 100000)
			break;
	}
	return got;
}

TEST_F(RadixTree, RandomOperationsMatchAMap)
{
	struct {
		const char *name;
		unsigned long (*index)(std::mt19937_64 &);
		int check_every;
	} runs[] = {
		{"dense", [](std::mt19937_64 &r) { return (unsigned long)(r() % 400); }, 1},
		{"sparse", [](std::mt19937_64 &r) { return (unsigned long)(r() >> (r() % 64)); }, 10},
		{"top", [](std::mt19937_64 &r) { return ~0UL - r() % 200; }, 5},
	};

	for (auto &run : runs) {
		std::mt19937_64 rng(3);
		model m;

		for (int op = 0; op < 4000; op++) {
			unsigned long index = run.index(rng);
			auto present = m.entries.find(index);
			unsigned choice = rng() % 12;

			if (choice < 4 && m.entries.size() < 300) {
				void *e = rng() % 4 ? item(index) : exceptional(index);
				int ret = radix_tree_insert(&root, index, e);
				if (present != m.entries.end()) {
					ASSERT_EQ(ret, -EEXIST);
				} else {
					ASSERT_EQ(ret, 0);
					m.entries[index] = e;
				}
			} else if (choice < 6) {
				// Delete a present index (or an absent one).
				if (!m.entries.empty() && rng() % 4) {
					present = std::next(m.entries.begin(), rng() % m.entries.size());
					index = present->first;
				}
				void *want = present == m.entries.end() ? nullptr : present->second;
				if (want && rng() % 4 == 0) { // the wrong item: nothing happens
					ASSERT_EQ(radix_tree_delete_item(&root, index, item(index + 1)), nullptr);
				}
				ASSERT_EQ(radix_tree_delete(&root, index), want);
				if (want) {
					m.entries.erase(present);
					for (auto &t : m.tags)
						t.erase(index);
				}
			} else if (choice < 8) {
				unsigned tag = rng() % RADIX_TREE_MAX_TAGS;
				if (!m.entries.empty() && rng() % 4) {
					present = std::next(m.entries.begin(), rng() % m.entries.size());
					index = present->first;
				}
				if (present != m.entries.end() && rng() % 2) {
					ASSERT_EQ(radix_tree_tag_set(&root, index, tag), present->second);
					m.tags[tag].insert(index);
				} else {
					void *want = present == m.entries.end() ? nullptr : present->second;
					ASSERT_EQ(radix_tree_tag_clear(&root, index, tag), want);
					m.tags[tag].erase(index);
				}
			} else if (choice == 8) {
				void *want = present == m.entries.end() ? nullptr : present->second;
				ASSERT_EQ(radix_tree_lookup(&root, index), want);
				void **slot = radix_tree_lookup_slot(&root, index);
				ASSERT_EQ(slot ? *slot : nullptr, want);
				for (unsigned t = 0; t < RADIX_TREE_MAX_TAGS; t++)
					ASSERT_EQ(radix_tree_tag_get(&root, index, t), (int)m.tags[t].count(index));
			} else if (choice == 9) {
				unsigned max = 1 + rng() % 20;
				std::vector<void *> got(max), want;
				std::vector<void **> slots(max);
				std::vector<unsigned long> indices(max), want_idx;
				for (auto it = m.entries.lower_bound(index); it != m.entries.end() && want.size() < max; ++it) {
					want.push_back(it->second);
					want_idx.push_back(it->first);
				}
				got.resize(radix_tree_gang_lookup(&root, got.data(), index, max));
				ASSERT_EQ(got, want);
				unsigned n = radix_tree_gang_lookup_slot(&root, slots.data(), indices.data(), index, max);
				ASSERT_EQ(n, want.size());
				indices.resize(n);
				ASSERT_EQ(indices, want_idx);
				for (unsigned k = 0; k < n; k++)
					ASSERT_EQ(*slots[k], want[k]);
			} else if (choice == 10) {
				unsigned tag = rng() % RADIX_TREE_MAX_TAGS, max = 1 + rng() % 20;
				std::vector<void *> got(max), want;
				std::vector<void **> slots(max);
				for (auto it = m.tags[tag].lower_bound(index); it != m.tags[tag].end() && want.size() < max; ++it)
					want.push_back(m.entries[*it]);
				got.resize(radix_tree_gang_lookup_tag(&root, got.data(), index, max, tag));
				ASSERT_EQ(got, want);
				unsigned n = radix_tree_gang_lookup_tag_slot(&root, slots.data(), index, max, tag);
				ASSERT_EQ(n, want.size());
				for (unsigned k = 0; k < n; k++)
					ASSERT_EQ(*slots[k], want[k]);
			} else {
				// Whole walks: every entry, every tagged entry, and the
				// contiguous run from a present index.
				std::vector<unsigned long> all, tagged[RADIX_TREE_MAX_TAGS], run_from;
				for (auto &[k, v] : m.entries)
					all.push_back(k);
				ASSERT_EQ(walk(&root, 0, 0), all);
				for (unsigned t = 0; t < RADIX_TREE_MAX_TAGS; t++) {
					tagged[t].assign(m.tags[t].begin(), m.tags[t].end());
					ASSERT_EQ(walk(&root, 0, RADIX_TREE_ITER_TAGGED | t), tagged[t]);
				}
				if (present != m.entries.end())
					for (unsigned long k = index; m.entries.count(k); k++) {
						run_from.push_back(k);
						if (k == ~0UL)
							break;
					}
				ASSERT_EQ(walk(&root, index, RADIX_TREE_ITER_CONTIG), run_from);
			}
			host_rcu_flush();
			if (op % run.check_every == 0) {
				size_t nodes = check_tree(m);
				ASSERT_EQ((long)nodes, host_kmem_cache_live("radix_tree_node"));
			}
			if (HasFailure())
				FAIL() << run.name << " op " << op;
		}
		check_tree(m);
		radix_tree_iter iter;
		void **slot;
		radix_tree_for_each_slot(slot, &root, &iter, 0) radix_tree_iter_delete(&root, &iter, slot);
		EXPECT_EQ(live_nodes(), 0);
	}
}

TEST_F(RadixTree, IndexZeroLivesInTheRoot)
{
	ASSERT_EQ(radix_tree_insert(&root, 0, item(0)), 0);
	EXPECT_EQ(root.rnode, item(0));
	EXPECT_EQ(live_nodes(), 0);

	ASSERT_EQ(radix_tree_insert(&root, 1, item(1)), 0);
	ASSERT_TRUE(radix_tree_is_internal_node(root.rnode));
	radix_tree_node *node = to_node(root.rnode);
	EXPECT_EQ(node->shift, 0);
	EXPECT_EQ(node->slots[0], item(0));
	EXPECT_EQ(node->slots[1], item(1));
	EXPECT_EQ(node->count, 2);
	EXPECT_EQ(live_nodes(), 1);

	// Deleting down to index 0 moves the entry back into the root; the old
	// node keeps the retry entry in slot 0 until its grace period is over.
	ASSERT_EQ(radix_tree_delete(&root, 1), item(1));
	EXPECT_EQ(root.rnode, item(0));
	EXPECT_EQ(node->slots[0], RADIX_TREE_RETRY);
	EXPECT_EQ(host_rcu_pending(), 1u);
	EXPECT_EQ(live_nodes(), 0);
	EXPECT_EQ(radix_tree_lookup(&root, 0), item(0));
	EXPECT_EQ(radix_tree_lookup(&root, 1), nullptr);
}

TEST_F(RadixTree, LastIndexBuildsTheLongestPath)
{
	ASSERT_EQ(radix_tree_insert(&root, 0, item(0)), 0);
	ASSERT_EQ(radix_tree_insert(&root, ~0UL, item(~0UL)), 0);
	EXPECT_EQ(live_nodes(), 2 * RADIX_TREE_MAX_PATH - 1);

	int path = 0;
	void *e = root.rnode;
	radix_tree_node *node = nullptr;
	while (radix_tree_is_internal_node(e)) {
		node = to_node(e);
		path++;
		e = node->slots[(~0UL >> node->shift) & RADIX_TREE_MAP_MASK];
	}
	EXPECT_EQ(path, 11);
	EXPECT_EQ(e, item(~0UL));

	// The walk ends after the last index instead of starting over at 0.
	ASSERT_EQ(radix_tree_insert(&root, ~0UL - 1, item(~0UL - 1)), 0);
	EXPECT_EQ(walk(&root, 0, 0), (std::vector<unsigned long>{0, ~0UL - 1, ~0UL}));
	radix_tree_tag_set(&root, ~0UL, 1);
	EXPECT_EQ(walk(&root, 5, RADIX_TREE_ITER_TAGGED | 1), (std::vector<unsigned long>{~0UL}));
	EXPECT_EQ(walk(&root, ~0UL - 1, RADIX_TREE_ITER_CONTIG), (std::vector<unsigned long>{~0UL - 1, ~0UL}));
	void *results[4];
	EXPECT_EQ(radix_tree_gang_lookup(&root, results, 1, 4), 2u);
	EXPECT_EQ(radix_tree_gang_lookup(&root, results, 0, 0), 0u);
}

TEST_F(RadixTree, TagEdgeCases)
{
	model m;
	for (unsigned long i : {3UL, 4UL, 200UL}) {
		ASSERT_EQ(radix_tree_insert(&root, i, item(i)), 0);
		m.entries[i] = item(i);
	}
	// Clearing the tag of an absent index changes nothing.
	radix_tree_tag_set(&root, 3, 0);
	m.tags[0].insert(3);
	EXPECT_EQ(radix_tree_tag_clear(&root, 5, 0), nullptr);
	EXPECT_EQ(radix_tree_tag_clear(&root, 1UL << 40, 0), nullptr);
	check_tree(m);
	// A tag whose root copy is clear is not set anywhere.
	EXPECT_EQ(radix_tree_tag_get(&root, 3, 2), 0);
	EXPECT_FALSE(radix_tree_tagged(&root, 2));
	// Clearing the last tagged entry clears the tag up to the root.
	EXPECT_EQ(radix_tree_tag_clear(&root, 3, 0), item(3));
	m.tags[0].clear();
	check_tree(m);
	// Tags set before the tree grows move down with the old root.
	radix_tree_tag_set(&root, 200, 1);
	m.tags[1].insert(200);
	ASSERT_EQ(radix_tree_insert(&root, 1UL << 30, item(1UL << 30)), 0);
	m.entries[1UL << 30] = item(1UL << 30);
	check_tree(m);
	EXPECT_EQ(radix_tree_tag_get(&root, 200, 1), 1);
}

TEST_F(RadixTree, ClearingAllTagsOfASlot)
{
	model m;
	ASSERT_EQ(radix_tree_insert(&root, 0, item(0)), 0);
	for (unsigned t = 0; t < RADIX_TREE_MAX_TAGS; t++)
		radix_tree_tag_set(&root, 0, t);
	radix_tree_clear_tags(&root, nullptr, (void **)&root.rnode); // the root slot
	m.entries[0] = item(0);
	check_tree(m);

	for (unsigned long i : {1UL, 500UL}) {
		ASSERT_EQ(radix_tree_insert(&root, i, item(i)), 0);
		m.entries[i] = item(i);
		for (unsigned t = 0; t < RADIX_TREE_MAX_TAGS; t++) {
			radix_tree_tag_set(&root, i, t);
			m.tags[t].insert(i);
		}
	}
	radix_tree_node *node;
	void **slot;
	ASSERT_EQ(__radix_tree_lookup(&root, 500, &node, &slot), item(500));
	radix_tree_clear_tags(&root, node, slot);
	for (auto &t : m.tags)
		t.erase(500);
	check_tree(m);
	// Nothing to free or shrink here.
	EXPECT_FALSE(__radix_tree_delete_node(&root, node, nullptr, nullptr));
}

TEST_F(RadixTree, MultiOrderEntriesCoverTheirRange)
{
	struct {
		unsigned long index;
		unsigned order;
	} cases[] = {{0, 2}, {4, 2}, {64, 6}, {128, 7}, {1UL << 20, 12}};
	for (auto &tc : cases) {
		ASSERT_EQ(__radix_tree_insert(&root, tc.index, tc.order, item(tc.index)), 0);
		unsigned long size = 1UL << tc.order;
		for (unsigned long i = tc.index; i < tc.index + size; i += 1 + size / 8)
			EXPECT_EQ(radix_tree_lookup(&root, i), item(tc.index)) << tc.index << "/" << tc.order << " at " << i;
		EXPECT_EQ(radix_tree_lookup(&root, tc.index + size), nullptr);
		EXPECT_EQ(radix_tree_insert(&root, tc.index + size - 1, item(1)), -EEXIST);
	}
	// One walk step per entry, at its first index.
	EXPECT_EQ(walk(&root, 0, 0), (std::vector<unsigned long>{0, 4, 64, 128, 1UL << 20}));
	radix_tree_tag_set(&root, 130, 2); // any index inside tags the entry
	EXPECT_EQ(radix_tree_tag_get(&root, 255, 2), 1);
	EXPECT_EQ(walk(&root, 0, RADIX_TREE_ITER_TAGGED | 2), (std::vector<unsigned long>{128}));
	// Deleting through any covered index empties every slot of the entry.
	EXPECT_EQ(radix_tree_delete(&root, 6), item(4));
	for (unsigned long i = 4; i < 8; i++)
		EXPECT_EQ(radix_tree_lookup(&root, i), nullptr);
	EXPECT_EQ(radix_tree_delete(&root, 200), item(128));
	EXPECT_EQ(radix_tree_insert(&root, 129, item(129)), 0);
	EXPECT_EQ(radix_tree_insert(&root, 5, item(5)), 0);
	EXPECT_FALSE(radix_tree_tagged(&root, 2));
	model m;
	for (unsigned long i : {0UL, 5UL, 64UL, 129UL, 1UL << 20})
		m.entries[i] = item(i);
	check_tree(m);
}

TEST_F(RadixTree, MultiOrderEntryBesideChildNodes)
{
	// An order-6 entry fills slot 1 of a node whose slot 2 leads to a child:
	// the walk goes down into the child and comes back up.
	ASSERT_EQ(__radix_tree_insert(&root, 64, 6, item(64)), 0);
	ASSERT_EQ(radix_tree_insert(&root, 128, item(128)), 0);
	ASSERT_EQ(radix_tree_insert(&root, 130, item(130)), 0);
	ASSERT_EQ(radix_tree_insert(&root, 300, item(300)), 0);
	EXPECT_EQ(walk(&root, 0, 0), (std::vector<unsigned long>{64, 128, 130, 300}));
	EXPECT_EQ(walk(&root, 100, 0), (std::vector<unsigned long>{64, 128, 130, 300}));

	// A multi-order entry alone in slot 0 of a top node above the bottom
	// level cannot move into the root.
	radix_tree_root other;
	INIT_RADIX_TREE(&other, GFP_KERNEL);
	ASSERT_EQ(__radix_tree_insert(&other, 0, 6, item(0)), 0);
	ASSERT_EQ(radix_tree_insert(&other, 64, item(64)), 0);
	EXPECT_EQ(radix_tree_delete(&other, 64), item(64));
	EXPECT_EQ(radix_tree_lookup(&other, 5), item(0));
	EXPECT_EQ(radix_tree_delete(&other, 5), item(0));
	EXPECT_TRUE(radix_tree_empty(&other));
}

TEST_F(RadixTree, ReplacementKeepsCountsAndCallsBack)
{
	ASSERT_EQ(radix_tree_insert(&root, 0, item(0)), 0);
	ASSERT_EQ(radix_tree_insert(&root, 70, item(70)), 0);

	radix_tree_node *node;
	void **slot;
	ASSERT_EQ(__radix_tree_lookup(&root, 70, &node, &slot), item(70));
	radix_tree_replace_slot(&root, slot, item(71));
	EXPECT_EQ(radix_tree_lookup(&root, 70), item(71));

	// Into an exceptional entry and back out: the node's count follows.
	struct calls {
		int n = 0;
		radix_tree_node *last = nullptr;
	} log;
	auto cb = [](radix_tree_node *n, void *p) {
		((calls *)p)->n++;
		((calls *)p)->last = n;
	};
	__radix_tree_replace(&root, node, slot, exceptional(70), cb, &log);
	EXPECT_EQ(node->exceptional, 1);
	EXPECT_EQ(log.n, 1);
	EXPECT_EQ(log.last, node);
	// Emptying the last entry of a node frees it (and shrinks the tree).
	__radix_tree_replace(&root, node, slot, nullptr, cb, &log);
	EXPECT_EQ(node->exceptional, 0);
	EXPECT_EQ(radix_tree_lookup(&root, 70), nullptr);
	EXPECT_EQ(live_nodes(), 0);
	EXPECT_EQ(root.rnode, item(0));

	// A replacement that would change a node's count needs the node.
	ASSERT_EQ(radix_tree_insert(&root, 9, item(9)), 0);
	ASSERT_EQ(__radix_tree_lookup(&root, 9, &node, &slot), item(9));
	host_log().clear();
	radix_tree_replace_slot(&root, slot, exceptional(9));
	EXPECT_NE(host_log().find("WARNING"), std::string::npos);
}

TEST_F(RadixTree, IterationResumeAndDelete)
{
	for (unsigned long i = 0; i < 300; i += 3)
		ASSERT_EQ(radix_tree_insert(&root, i, item(i)), 0);
	ASSERT_EQ(__radix_tree_insert(&root, 304, 2, item(304)), 0);
	ASSERT_EQ(__radix_tree_insert(&root, 384, 6, item(384)), 0);

	// Resume after every entry (as a caller dropping its lock would); a
	// multi-order entry is met once.
	std::vector<unsigned long> got;
	radix_tree_iter iter;
	void **slot;
	radix_tree_for_each_slot(slot, &root, &iter, 0) {
		got.push_back(iter.index);
		slot = radix_tree_iter_resume(slot, &iter);
		if (got.size() > 200)
			break;
	}
	ASSERT_EQ(got.size(), 102u);
	EXPECT_EQ(got[99], 297u);
	EXPECT_EQ(got[100], 304u);
	EXPECT_EQ(got[101], 384u);
	radix_tree_delete(&root, 304);
	radix_tree_delete(&root, 384);

	// Delete every other entry during a walk.
	int n = 0;
	radix_tree_for_each_slot(slot, &root, &iter, 0) {
		if (n++ % 2)
			radix_tree_iter_delete(&root, &iter, slot);
	}
	EXPECT_EQ(walk(&root, 0, 0).size(), 50u);

	// A walk from an index inside a hole starts at the next entry.
	EXPECT_EQ(walk(&root, 1, 0).front(), 6u);
	EXPECT_EQ(walk(&root, 1, RADIX_TREE_ITER_CONTIG), std::vector<unsigned long>{});
}

TEST_F(RadixTree, PreloadedNodesServeAllocationsThatCannotSleep)
{
	INIT_RADIX_TREE(&root, GFP_ATOMIC);
	ASSERT_EQ(radix_tree_insert(&root, 0, item(0)), 0);

	ASSERT_EQ(radix_tree_preload(GFP_KERNEL), 0);
	EXPECT_EQ(current->preempt_count, 1);
	EXPECT_EQ(live_nodes(), 2 * RADIX_TREE_MAX_PATH - 1);
	// With the allocator failing, the longest insertion still succeeds.
	host_fail_cache_allocs_after(0);
	EXPECT_EQ(radix_tree_insert(&root, ~0UL, item(~0UL)), 0);
	EXPECT_EQ(radix_tree_insert(&root, 1UL << 40, item(1)), -ENOMEM);
	EXPECT_EQ(radix_tree_lookup(&root, 1UL << 40), nullptr);
	radix_tree_preload_end();
	EXPECT_EQ(radix_tree_lookup(&root, ~0UL), item(~0UL));

	// A failed preload returns with preemption enabled.
	EXPECT_EQ(radix_tree_preload(GFP_KERNEL), -ENOMEM);
	EXPECT_EQ(current->preempt_count, 0);
	// Flags that cannot sleep only disable preemption (and preloading with
	// them warns).
	EXPECT_EQ(radix_tree_maybe_preload(GFP_ATOMIC), 0);
	EXPECT_EQ(current->preempt_count, 1);
	radix_tree_preload_end();
	EXPECT_EQ(radix_tree_maybe_preload_order(GFP_NOWAIT, 9), 0);
	radix_tree_preload_end();
	host_log().clear();
	EXPECT_EQ(radix_tree_preload(GFP_ATOMIC), -ENOMEM);
	EXPECT_NE(host_log().find("WARNING"), std::string::npos);
	host_fail_cache_allocs_after(-1);
}

TEST_F(RadixTree, PreloadSizesAndCpuTeardown)
{
	EXPECT_STREQ(host_cpuhp_name(CPUHP_RADIX_DEAD), "lib/radix:dead");
	struct {
		int order;
		long nodes;
	} cases[] = {{0, 21}, {6, 21}, {7, 11 + 10 - 1 + 2 * 1}, {12, 11 + 10 - 1 + 64 * 1}, {13, 11 + 9 - 1 + 2 * 65}};
	for (auto &tc : cases) {
		ASSERT_EQ(radix_tree_maybe_preload_order(GFP_KERNEL, tc.order), 0);
		radix_tree_preload_end();
		EXPECT_EQ(live_nodes(), tc.nodes) << "order " << tc.order;
		host_cpuhp_teardown(CPUHP_RADIX_DEAD, 0);
		EXPECT_EQ(live_nodes(), 0);
	}
}

TEST_F(RadixTree, AllocationFailureLeavesEntriesAlone)
{
	model m;
	for (unsigned long i : {0UL, 1UL, 100UL}) {
		ASSERT_EQ(radix_tree_insert(&root, i, item(i)), 0);
		m.entries[i] = item(i);
	}
	for (long n : {0L, 1L, 2L}) {
		host_fail_cache_allocs_after(n);
		EXPECT_EQ(radix_tree_insert(&root, 1UL << 50, item(5)), -ENOMEM);
		host_fail_cache_allocs_after(-1);
		host_rcu_flush();
		check_tree(m);
	}
}

TEST_F(RadixTree, CallerErrorsAreFatal)
{
	EXPECT_DEATH(radix_tree_insert(&root, 3, (void *)((unsigned long)item(3) | 1)), "BUG");
	ASSERT_EQ(radix_tree_insert(&root, 3, item(3)), 0);
	EXPECT_DEATH(radix_tree_tag_set(&root, 1UL << 20, 0), "BUG"); // beyond the tree
	EXPECT_DEATH(radix_tree_tag_set(&root, 5, 0), "BUG");         // no entry there
}

} // namespace
