// Red-black trees, interval trees and the list checks in the kernel image:
// the same invariants as the host tests, with a small generator and
// fixed-size pools (these structures never allocate).
#include "ktest.h"
#include <zorva/interval_tree.h>
#include <zorva/kernel.h>
#include <zorva/list.h>
#include <zorva/rbtree_augmented.h>

namespace {

struct rng {
	u64 s;
	u64 next()
	{
		s ^= s << 13;
		s ^= s >> 7;
		s ^= s << 17;
		return s;
	}
};

struct item {
	rb_tree_node rb;
	long key;
	bool linked;
};

constexpr int POOL = 400;
item pool[POOL];

item *entry(rb_tree_node *n) { return rb_entry(n, item, rb); }

void insert_cached(rb_tree_root_cached *root, item *it)
{
	rb_tree_node **p = &root->root.node, *parent = nullptr;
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
	rb_insert_color_cached(&it->rb, root, leftmost);
	it->linked = true;
}

// The black height of the subtree, or -1 when a rule is broken.
int black_height(rb_tree_node *n, rb_tree_node *parent)
{
	if (!n)
		return 1;
	if (rb_parent(n) != parent || (n->parent_color & 2))
		return -1;
	if (rb_is_red(n) && ((n->left && rb_is_red(n->left)) || (n->right && rb_is_red(n->right))))
		return -1;
	int l = black_height(n->left, n), r = black_height(n->right, n);
	if (l < 0 || l != r)
		return -1;
	return l + (rb_is_black(n) ? 1 : 0);
}

// All invariants, the order of the walk, the cached leftmost node and the
// node count against the pool's record of what is linked.
bool tree_sound(rb_tree_root_cached *root)
{
	int linked = 0, walked = 0;
	long prev = -1;

	if (root->root.node && !rb_is_black(root->root.node))
		return false;
	if (black_height(root->root.node, nullptr) < 0)
		return false;
	for (int i = 0; i < POOL; i++)
		linked += pool[i].linked;
	for (rb_tree_node *n = rb_first(&root->root); n; n = rb_next(n)) {
		if (entry(n)->key < prev || !entry(n)->linked)
			return false;
		prev = entry(n)->key;
		walked++;
	}
	return walked == linked && rb_first_cached(root) == rb_first(&root->root);
}

void random_inserts_and_erases(struct ktest *t)
{
	rb_tree_root_cached root = RB_ROOT_CACHED;
	rng r{0x9e3779b97f4a7c15ULL};

	for (int i = 0; i < POOL; i++)
		pool[i].linked = false;
	for (int op = 0; op < 6000; op++) {
		item *it = &pool[r.next() % POOL];
		if (it->linked) {
			rb_erase_cached(&it->rb, &root);
			it->linked = false;
		} else {
			it->key = (long)(r.next() % 1000);
			insert_cached(&root, it);
		}
		if (op % 16 == 0 && !tree_sound(&root)) {
			KT_EXPECT(t, !"tree broken");
			return;
		}
	}
	KT_EXPECT(t, tree_sound(&root));

	// A post-order walk visits each node once, children first.
	int visited = 0;
	for (rb_tree_node *n = rb_first_postorder(&root.root); n; n = rb_next_postorder(n)) {
		KT_EXPECT(t, !n->left || !entry(n->left)->linked);
		KT_EXPECT(t, !n->right || !entry(n->right)->linked);
		entry(n)->linked = false; // "freed"
		visited++;
	}
	int expected = 0;
	for (rb_tree_node *n = rb_first(&root.root); n; n = rb_next(n))
		expected++;
	KT_EXPECT_EQ(t, visited, expected);
}

void empty_tree_and_replace(struct ktest *t)
{
	rb_tree_root root = RB_ROOT;
	KT_EXPECT(t, rb_first(&root) == nullptr);
	KT_EXPECT(t, rb_last(&root) == nullptr);
	KT_EXPECT(t, rb_first_postorder(&root) == nullptr);
	KT_EXPECT(t, rb_next_postorder(nullptr) == nullptr);

	item a{}, b{};
	a.key = b.key = 5;
	rb_link_node(&a.rb, nullptr, &root.node);
	rb_insert_color(&a.rb, &root);
	KT_EXPECT_EQ(t, a.rb.parent_color, 1);
	rb_replace_node_rcu(&a.rb, &b.rb, &root);
	KT_EXPECT(t, root.node == &b.rb);
	KT_EXPECT(t, rb_first(&root) == &b.rb);
	rb_erase(&b.rb, &root);
	KT_EXPECT(t, root.node == nullptr);
}

KTEST_SUITE(rbtree, "rbtree",
	KTEST_CASE(random_inserts_and_erases),
	KTEST_CASE(empty_tree_and_replace));

struct span {
	interval_tree_node node;
	bool linked;
};

span spans[150];

void interval_queries_match_brute_force(struct ktest *t)
{
	rb_tree_root_cached root = RB_ROOT_CACHED;
	rng r{12345};

	for (int op = 0; op < 3000; op++) {
		span *s = &spans[r.next() % ARRAY_SIZE(spans)];
		if (s->linked) {
			interval_tree_remove(&s->node, &root);
			s->linked = false;
		} else {
			s->node.start = r.next() % 5000;
			s->node.last = s->node.start + r.next() % 300;
			interval_tree_insert(&s->node, &root);
			s->linked = true;
		}

		unsigned long a = r.next() % 5400, b = a + r.next() % 200;
		// Every node returned overlaps, in order of start; together they
		// are every overlapping interval.
		int found = 0, want = 0;
		unsigned long prev_start = 0;
		for (interval_tree_node *n = interval_tree_iter_first(&root, a, b); n;
		     n = interval_tree_iter_next(n, a, b)) {
			if (!(n->start <= b && a <= n->last) || n->start < prev_start) {
				KT_EXPECT(t, !"bad overlap result");
				return;
			}
			prev_start = n->start;
			found++;
		}
		for (auto &x : spans)
			want += x.linked && x.node.start <= b && a <= x.node.last;
		if (found != want) {
			KT_EXPECT_EQ(t, found, want);
			return;
		}
	}
}

KTEST_SUITE(interval, "rbtree.interval",
	KTEST_CASE(interval_queries_match_brute_force));

struct entry_rec {
	int v;
	list_head link;
};

void list_checks_refuse_corrupted_links(struct ktest *t)
{
	LIST_HEAD(head);
	entry_rec a{1, {}}, b{2, {}}, c{3, {}};
	list_head stray;

	list_add_tail(&a.link, &head);
	list_add_tail(&b.link, &head);
	KT_EXPECT(t, __list_add_valid(&c.link, &a.link, &b.link));
	KT_EXPECT(t, __list_del_entry_valid(&a.link));

	// Double add and corrupted neighbours: refused, nothing stored.
	KT_EXPECT(t, !__list_add_valid(&a.link, &a.link, &b.link));
	list_add(&a.link, &head);
	KT_EXPECT(t, head.next == &a.link && a.link.next == &b.link && b.link.next == &head);
	b.link.prev = &stray;
	list_del(&a.link); // refused, but poisoned all the same
	KT_EXPECT(t, head.next == &a.link);
	KT_EXPECT(t, a.link.next == LIST_POISON1 && a.link.prev == LIST_POISON2);
	KT_EXPECT(t, !__list_del_entry_valid(&a.link));

	// Repair and unlink the only entry left.
	head.next = &b.link;
	b.link.prev = &head;
	list_del(&b.link);
	KT_EXPECT(t, list_empty(&head));
}

KTEST_SUITE(list, "rbtree.list",
	KTEST_CASE(list_checks_refuse_corrupted_links));

} // namespace
