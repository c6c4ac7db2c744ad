// Red-black trees against std::multiset, with the colour rules, black
// heights, parent links and order checked after every operation.
#include <algorithm>
#include <random>
#include <set>
#include <vector>
#include <gtest/gtest.h>
#include <zorva/rbtree_augmented.h>

namespace {

struct item {
	rb_tree_node rb;
	long key;
};

item *entry(rb_tree_node *n) { return rb_entry(n, item, rb); }

// Links `it` after any equal keys (so equal keys keep insertion order).
// Returns whether it went in as the leftmost node.
bool link(rb_tree_root *root, item *it)
{
	rb_tree_node **p = &root->node, *parent = nullptr;
	bool leftmost = true;

	while (*p) {
		parent = *p;
		if (it->key < entry(parent)->key) {
			p = &parent->left;
		} else {
			p = &parent->right;
			leftmost = false;
		}
	}
	rb_link_node(&it->rb, parent, p);
	return leftmost;
}

void insert(rb_tree_root *root, item *it)
{
	link(root, it);
	rb_insert_color(&it->rb, root);
}

void insert_cached(rb_tree_root_cached *root, item *it)
{
	bool leftmost = link(&root->root, it);
	rb_insert_color_cached(&it->rb, root, leftmost);
}

// Checks the subtree at `n` (whose parent must be `parent`) and returns its
// black height; counts its nodes into `count`.
int check_subtree(rb_tree_node *n, rb_tree_node *parent, long *prev_key, size_t *count)
{
	if (!n)
		return 1;
	EXPECT_EQ(rb_parent(n), parent);
	EXPECT_EQ(n->parent_color & 2, 0u);
	if (rb_is_red(n)) {
		EXPECT_TRUE(!n->left || rb_is_black(n->left)) << "red node with a red left child";
		EXPECT_TRUE(!n->right || rb_is_black(n->right)) << "red node with a red right child";
	}
	int lh = check_subtree(n->left, n, prev_key, count);
	EXPECT_LE(*prev_key, entry(n)->key) << "in-order walk out of order";
	*prev_key = entry(n)->key;
	++*count;
	int rh = check_subtree(n->right, n, prev_key, count);
	EXPECT_EQ(lh, rh) << "black heights differ below key " << entry(n)->key;
	return lh + (rb_is_black(n) ? 1 : 0);
}

// Every invariant, and the in-order keys against the model.
void check_tree(const rb_tree_root *root, const std::multiset<long> &model)
{
	long prev = LONG_MIN;
	size_t count = 0;

	if (root->node) {
		EXPECT_TRUE(rb_is_black(root->node)) << "red root";
	}
	check_subtree(root->node, nullptr, &prev, &count);
	ASSERT_EQ(count, model.size());

	std::vector<long> walk, back;
	for (rb_tree_node *n = rb_first(root); n; n = rb_next(n))
		walk.push_back(entry(n)->key);
	for (rb_tree_node *n = rb_last(root); n; n = rb_prev(n))
		back.push_back(entry(n)->key);
	std::reverse(back.begin(), back.end());
	EXPECT_EQ(walk, std::vector<long>(model.begin(), model.end()));
	EXPECT_EQ(back, walk);
}

TEST(RbTree, EmptyTreeAndFirstInsert)
{
	rb_tree_root root = RB_ROOT;
	EXPECT_EQ(rb_first(&root), nullptr);
	EXPECT_EQ(rb_last(&root), nullptr);
	EXPECT_EQ(rb_first_postorder(&root), nullptr);
	EXPECT_EQ(rb_next_postorder(nullptr), nullptr);

	item it{{}, 7};
	insert(&root, &it);
	EXPECT_EQ(root.node, &it.rb);
	EXPECT_EQ(it.rb.parent_color, 1u); // black, no parent
	rb_erase(&it.rb, &root);
	EXPECT_EQ(root.node, nullptr);
}

TEST(RbTree, UnlinkedNodeHasNoNeighbours)
{
	item it{{}, 1};
	RB_CLEAR_NODE(&it.rb);
	EXPECT_TRUE(RB_EMPTY_NODE(&it.rb));
	EXPECT_EQ(rb_next(&it.rb), nullptr);
	EXPECT_EQ(rb_prev(&it.rb), nullptr);
}

// Random inserts and erases (duplicates included) against a multiset, every
// invariant checked after each operation; ascending and descending runs
// force the long rotation chains.
TEST(RbTree, RandomOperationsKeepInvariants)
{
	struct {
		unsigned seed;
		long key_range;
		int ops;
	} runs[] = {{1, 50, 3000}, {2, 1000, 4000}, {3, 1L << 40, 4000}};

	for (auto &run : runs) {
		std::mt19937_64 rng(run.seed);
		rb_tree_root root = RB_ROOT;
		std::multiset<long> model;
		std::vector<item *> live;

		for (int op = 0; op < run.ops; op++) {
			bool grow = live.size() < 300 ? rng() % 3 != 0 : rng() % 2;
			if (grow) {
				item *it = new item{{}, (long)(rng() % run.key_range)};
				insert(&root, it);
				model.insert(it->key);
				live.push_back(it);
			} else if (!live.empty()) {
				size_t i = rng() % live.size();
				rb_erase(&live[i]->rb, &root);
				model.erase(model.find(live[i]->key));
				delete live[i];
				live[i] = live.back();
				live.pop_back();
			}
			check_tree(&root, model);
			if (HasFailure())
				FAIL() << "seed " << run.seed << " op " << op;
		}
		for (item *it : live)
			delete it;
	}

	// Sorted runs.
	rb_tree_root root = RB_ROOT;
	std::multiset<long> model;
	std::vector<item> items(512);
	for (int i = 0; i < 512; i++) {
		items[i].key = i < 256 ? i : 1000 - i;
		insert(&root, &items[i]);
		model.insert(items[i].key);
	}
	check_tree(&root, model);
	for (int i = 0; i < 512; i += 2) {
		rb_erase(&items[i].rb, &root);
		model.erase(model.find(items[i].key));
		check_tree(&root, model);
	}
}

TEST(RbTree, CachedLeftmostFollowsTheSmallestNode)
{
	rb_tree_root_cached root = RB_ROOT_CACHED;
	std::mt19937_64 rng(5);
	std::vector<item *> live;
	std::multiset<long> model;

	for (int op = 0; op < 3000; op++) {
		if (live.size() < 100 && rng() % 3) {
			item *it = new item{{}, (long)(rng() % 500)};
			insert_cached(&root, it);
			model.insert(it->key);
			live.push_back(it);
		} else if (!live.empty()) {
			// Erase the leftmost node half of the time.
			size_t i = rng() % live.size();
			if (rng() % 2)
				i = std::find(live.begin(), live.end(), entry(rb_first_cached(&root))) - live.begin();
			rb_erase_cached(&live[i]->rb, &root);
			model.erase(model.find(live[i]->key));
			delete live[i];
			live[i] = live.back();
			live.pop_back();
		}
		ASSERT_EQ(rb_first_cached(&root), rb_first(&root.root));
		if (!model.empty()) {
			ASSERT_EQ(entry(rb_first_cached(&root))->key, *model.begin());
		}
	}
	check_tree(&root.root, model);
	while (!live.empty()) {
		rb_erase_cached(&live.back()->rb, &root);
		delete live.back();
		live.pop_back();
	}
	EXPECT_EQ(rb_first_cached(&root), nullptr);
}

TEST(RbTree, ErasingTheLeftmostMovesTheCacheToItsSuccessor)
{
	rb_tree_root_cached root = RB_ROOT_CACHED;
	item a{{}, 1}, b{{}, 2}, c{{}, 3};
	insert_cached(&root, &b);
	insert_cached(&root, &c);
	insert_cached(&root, &a);
	EXPECT_EQ(root.leftmost, &a.rb);
	rb_erase_cached(&a.rb, &root);
	EXPECT_EQ(root.leftmost, &b.rb);
	rb_erase_cached(&c.rb, &root); // not the leftmost: the cache stays
	EXPECT_EQ(root.leftmost, &b.rb);
	rb_erase_cached(&b.rb, &root);
	EXPECT_EQ(root.leftmost, nullptr);
}

// A post-order walk may free every node it has passed: each node is visited
// once, after both of its children.
TEST(RbTree, PostorderWalkThatFreesVisitsEachNodeOnce)
{
	for (int n : {1, 2, 3, 17, 1000}) {
		rb_tree_root root = RB_ROOT;
		std::mt19937_64 rng(n);
		std::set<long> keys;
		while ((int)keys.size() < n)
			keys.insert((long)(rng() % 100000));
		for (long k : keys)
			insert(&root, new item{{}, k});

		std::set<long> seen;
		rb_tree_node *next;
		for (rb_tree_node *node = rb_first_postorder(&root); node; node = next) {
			next = rb_next_postorder(node);
			item *it = entry(node);
			EXPECT_TRUE(seen.insert(it->key).second) << "visited twice";
			it->key = -1;
			delete it;
		}
		EXPECT_EQ(seen, keys);
	}
}

TEST(RbTree, PostorderPutsChildrenBeforeParents)
{
	rb_tree_root root = RB_ROOT;
	std::vector<item> items(200);
	for (int i = 0; i < 200; i++) {
		items[i].key = (i * 37) % 200;
		insert(&root, &items[i]);
	}
	std::set<rb_tree_node *> done;
	for (rb_tree_node *n = rb_first_postorder(&root); n; n = rb_next_postorder(n)) {
		if (n->left) {
			EXPECT_TRUE(done.count(n->left));
		}
		if (n->right) {
			EXPECT_TRUE(done.count(n->right));
		}
		EXPECT_TRUE(done.insert(n).second);
	}
	EXPECT_EQ(done.size(), 200u);
}

TEST(RbTree, ReplacedNodeTakesTheVictimsPlace)
{
	for (bool rcu : {false, true}) {
		rb_tree_root root = RB_ROOT;
		std::vector<item> items(64);
		std::multiset<long> model;
		for (int i = 0; i < 64; i++) {
			items[i].key = i * 2;
			insert(&root, &items[i]);
			model.insert(i * 2);
		}
		// The root, an inner node and a leaf.
		for (item *victim : {entry(root.node), &items[31], entry(rb_first(&root))}) {
			item *repl = new item{{}, victim->key};
			unsigned long pc = victim->rb.parent_color;
			if (rcu)
				rb_replace_node_rcu(&victim->rb, &repl->rb, &root);
			else
				rb_replace_node(&victim->rb, &repl->rb, &root);
			EXPECT_EQ(repl->rb.parent_color, pc);
			check_tree(&root, model);
			bool found = false;
			for (rb_tree_node *n = rb_first(&root); n; n = rb_next(n)) {
				EXPECT_NE(n, &victim->rb);
				found |= n == &repl->rb;
			}
			EXPECT_TRUE(found);
		}
		rb_tree_node *next;
		for (rb_tree_node *n = rb_first_postorder(&root); n; n = next) {
			next = rb_next_postorder(n);
			item *it = entry(n);
			if (it < &items[0] || it > &items[63])
				delete it;
		}
	}
}

// An augmented tree keeping subtree sizes: the rotate, copy and propagate
// callbacks keep every node's count right through inserts and erases.
struct sized {
	rb_tree_node rb;
	long key;
	unsigned long size;
};

unsigned long subtree_size(sized *n)
{
	unsigned long s = 1;
	if (n->rb.left)
		s += rb_entry(n->rb.left, sized, rb)->size;
	if (n->rb.right)
		s += rb_entry(n->rb.right, sized, rb)->size;
	return s;
}

RB_DECLARE_AUGMENT_OPS(static, size_ops, sized, rb, unsigned long, size, subtree_size);

unsigned long check_sizes(rb_tree_node *n)
{
	if (!n)
		return 0;
	unsigned long s = 1 + check_sizes(n->left) + check_sizes(n->right);
	EXPECT_EQ(rb_entry(n, sized, rb)->size, s);
	return s;
}

TEST(RbTreeAugmented, SubtreeValuesStayRight)
{
	rb_tree_root root = RB_ROOT;
	std::mt19937_64 rng(11);
	std::vector<sized *> live;

	for (int op = 0; op < 4000; op++) {
		if (live.size() < 200 && rng() % 3) {
			sized *it = new sized{{}, (long)(rng() % 1000), 1};
			rb_tree_node **p = &root.node, *parent = nullptr;
			while (*p) {
				parent = *p;
				rb_entry(parent, sized, rb)->size++;
				p = it->key < rb_entry(parent, sized, rb)->key ? &parent->left : &parent->right;
			}
			rb_link_node(&it->rb, parent, p);
			rb_insert_augmented(&it->rb, &root, &size_ops);
			live.push_back(it);
		} else if (!live.empty()) {
			size_t i = rng() % live.size();
			rb_erase_augmented(&live[i]->rb, &root, &size_ops);
			delete live[i];
			live[i] = live.back();
			live.pop_back();
		}
		ASSERT_EQ(check_sizes(root.node), live.size());
		if (HasFailure())
			FAIL() << "op " << op;
	}
	for (sized *s : live)
		delete s;
}

} // namespace
