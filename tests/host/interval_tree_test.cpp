// Interval trees against a brute-force list: every overlap query returns the
// overlapping intervals in order of start (equal starts in insertion order),
// and every node's subtree value is the largest end below it.
#include <algorithm>
#include <random>
#include <vector>
#include <gtest/gtest.h>
#include <zorva/interval_tree.h>
#include <zorva/rbtree_augmented.h>

namespace {

struct interval {
	interval_tree_node node;
	unsigned long seq; // insertion order
};

interval *entry(interval_tree_node *n) { return container_of(n, interval, node); }

unsigned long check_subtree_last(rb_tree_node *rb)
{
	if (!rb)
		return 0;
	interval_tree_node *n = rb_entry(rb, interval_tree_node, rb);
	unsigned long m = (std::max)({n->last, check_subtree_last(rb->left), check_subtree_last(rb->right)});
	EXPECT_EQ(n->subtree_last, m) << "subtree last of [" << n->start << ", " << n->last << "]";
	return m;
}

std::vector<interval *> query(rb_tree_root_cached *root, unsigned long start, unsigned long last)
{
	std::vector<interval *> got;
	for (interval_tree_node *n = interval_tree_iter_first(root, start, last); n;
	     n = interval_tree_iter_next(n, start, last)) {
		got.push_back(entry(n));
		if (got.size() > 100000)
			break;
	}
	return got;
}

std::vector<interval *> brute(std::vector<interval *> live, unsigned long start, unsigned long last)
{
	std::vector<interval *> want;
	std::sort(live.begin(), live.end(), [](interval *a, interval *b) {
		return a->node.start != b->node.start ? a->node.start < b->node.start : a->seq < b->seq;
	});
	for (interval *i : live)
		if (i->node.start <= last && start <= i->node.last)
			want.push_back(i);
	return want;
}

TEST(IntervalTree, RandomQueriesMatchBruteForce)
{
	struct {
		unsigned seed;
		unsigned long space, max_len;
	} runs[] = {{1, 100, 10}, {2, 10000, 3000}, {3, ~0UL, ~0UL / 4}};

	for (auto &run : runs) {
		std::mt19937_64 rng(run.seed);
		rb_tree_root_cached root = RB_ROOT_CACHED;
		std::vector<interval *> live;
		unsigned long seq = 0;

		for (int op = 0; op < 3000; op++) {
			if (live.size() < 150 && rng() % 3) {
				interval *i = new interval{{}, seq++};
				i->node.start = rng() % run.space;
				unsigned long len = rng() % run.max_len;
				i->node.last = i->node.start + (std::min)(len, ~0UL - i->node.start);
				interval_tree_insert(&i->node, &root);
				live.push_back(i);
			} else if (!live.empty()) {
				size_t k = rng() % live.size();
				interval_tree_remove(&live[k]->node, &root);
				delete live[k];
				live[k] = live.back();
				live.pop_back();
			}
			check_subtree_last(root.root.node);

			unsigned long a = rng() % run.space, b = rng() % run.space;
			if (a > b)
				(std::swap)(a, b);
			if (rng() % 4 == 0)
				b = a; // a point query
			ASSERT_EQ(query(&root, a, b), brute(live, a, b)) << "seed " << run.seed << " op " << op;
		}
		ASSERT_EQ(query(&root, 0, ~0UL), brute(live, 0, ~0UL));
		for (interval *i : live)
			delete i;
	}
}

TEST(IntervalTree, EdgesOfTheQueryRange)
{
	rb_tree_root_cached root = RB_ROOT_CACHED;
	EXPECT_EQ(interval_tree_iter_first(&root, 0, ~0UL), nullptr);

	std::vector<interval> v(5);
	unsigned long spans[][2] = {{10, 20}, {10, 12}, {30, 40}, {10, 20}, {15, 15}};
	for (size_t k = 0; k < v.size(); k++) {
		v[k].seq = k;
		v[k].node.start = spans[k][0];
		v[k].node.last = spans[k][1];
		interval_tree_insert(&v[k].node, &root);
	}
	std::vector<interval *> live;
	for (auto &i : v)
		live.push_back(&i);

	struct {
		unsigned long start, last;
		size_t expected;
	} cases[] = {
		{41, 100, 0}, // above every last
		{0, 9, 0},    // below every start
		{40, 40, 1},  // touching the end (closed interval)
		{0, 10, 3},   // touching the start; the equal starts in insertion order
		{13, 14, 2},
		{21, 29, 0},  // in the gap
		{0, ~0UL, 5},
	};
	for (auto &tc : cases) {
		auto got = query(&root, tc.start, tc.last);
		EXPECT_EQ(got.size(), tc.expected) << tc.start << ".." << tc.last;
		EXPECT_EQ(got, brute(live, tc.start, tc.last)) << tc.start << ".." << tc.last;
	}
	// The three intervals starting at 10 come out in the order they went in.
	auto at10 = query(&root, 0, 10);
	ASSERT_EQ(at10.size(), 3u);
	EXPECT_EQ(at10[0], &v[0]);
	EXPECT_EQ(at10[1], &v[1]);
	EXPECT_EQ(at10[2], &v[3]);

	interval_tree_remove(&v[1].node, &root);
	EXPECT_EQ(root.leftmost, &v[0].node.rb);
	check_subtree_last(root.root.node);
}

} // namespace
