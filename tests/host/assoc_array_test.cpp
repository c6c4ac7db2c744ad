// Associative array: structure checks after every change, the documented
// shapes (shortcut on clustering, collapse on deletion, garbage collection)
// and a randomised comparison with a sorted map.
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <map>
#include <random>
#include <set>
#include <thread>
#include <atomic>
#include <vector>
#include <gtest/gtest.h>
#include "support/host_services.h"
#include <zorva/assoc_array.h>
#include <zorva/err.h>
#include <zorva/errno.h>
#include <zorva/slab.h>

// The allocator for this test: counts live blocks and can fail on request.
static long live_blocks, allocations;
static long fail_countdown = -1;  // allocations left before failures start; -1 never

extern "C" void *__kmalloc(size_t size, gfp_t flags)
{
	if (fail_countdown == 0)
		return nullptr;
	if (fail_countdown > 0)
		fail_countdown--;
	void *p = malloc(size ? size : 1);
	allocations++;
	if (flags & __GFP_ZERO)
		memset(p, 0, size);
	live_blocks++;
	return p;
}

extern "C" void kfree(const void *p)
{
	if (!p)
		return;
	live_blocks--;
	free(const_cast<void *>(p));
}

namespace {

struct Key {
	uint64_t w[2];
	bool operator<(const Key &o) const { return w[1] != o.w[1] ? w[1] < o.w[1] : w[0] < o.w[0]; }
	bool operator==(const Key &o) const { return w[0] == o.w[0] && w[1] == o.w[1]; }
};

// A user object: its key and a reference count (the tree holds one).
struct Obj {
	Key key;
	int refs;
};

int objects_freed;

unsigned long key_chunk(const Key *k, int level) { return level / 64 < 2 ? k->w[level / 64] : 0; }

const struct assoc_array_ops ops = {
	[](const void *index_key, int level) { return key_chunk((const Key *)index_key, level); },
	[](const void *object, int level) { return key_chunk(&((const Obj *)object)->key, level); },
	[](const void *object, const void *index_key) {
		return ((const Obj *)object)->key == *(const Key *)index_key;
	},
	[](const void *object, const void *index_key) {
		const Key &a = ((const Obj *)object)->key, &b = *(const Key *)index_key;
		for (int i = 0; i < 2; i++)
			if (uint64_t x = a.w[i] ^ b.w[i])
				return i * 64 + __builtin_ctzll(x);
		return -1;
	},
	[](void *object) {
		Obj *o = (Obj *)object;
		ASSERT_GT(o->refs, 0) << "object freed twice";
		if (--o->refs == 0)
			objects_freed++;
	},
};

int slot_of(const Key &k, int level) { return (key_chunk(&k, level) >> (level % 64)) & 15; }

// Walks the whole tree and checks every structural rule; returns the
// objects found.
class Checker {
public:
	explicit Checker(const struct assoc_array *a) : array(a) {}

	std::vector<Obj *> run()
	{
		std::vector<Obj *> all;
		if (array->root) {
			EXPECT_EQ(*back_of(array->root), nullptr);
			all = walk(array->root, 0);
		}
		EXPECT_EQ(all.size(), array->nr_leaves_on_tree);
		if (array->root) {
			EXPECT_GT(array->nr_leaves_on_tree, 0u) << "an empty tree keeps a root";
		}
		return all;
	}

	int shortcuts = 0, nodes = 0, adjacent_shortcuts = 0;

private:
	const struct assoc_array *array;

	static struct assoc_array_ptr **back_of(struct assoc_array_ptr *p)
	{
		return assoc_array_ptr_is_shortcut(p) ? &assoc_array_ptr_to_shortcut(p)->back_pointer
		                                      : &assoc_array_ptr_to_node(p)->back_pointer;
	}

	// `level` is the first key bit the block examines.
	std::vector<Obj *> walk(struct assoc_array_ptr *p, int level)
	{
		if (assoc_array_ptr_is_shortcut(p)) {
			shortcuts++;
			auto *s = assoc_array_ptr_to_shortcut(p);
			EXPECT_EQ(s->skip_to_level % 4, 0);
			EXPECT_GT(s->skip_to_level, level);
			if (s->skip_to_level % 64) {
				EXPECT_EQ(s->index_key[(s->skip_to_level - 1) / 64] >> (s->skip_to_level % 64), 0u);
			}
			EXPECT_EQ(*back_of(s->next_node), p);
			if (assoc_array_ptr_is_shortcut(s->next_node))
				adjacent_shortcuts++;
			auto below = walk(s->next_node, s->skip_to_level);
			for (Obj *o : below)
				for (int b = level; b < s->skip_to_level; b++)
					EXPECT_EQ((key_chunk(&o->key, b) >> (b % 64)) & 1, (s->index_key[b / 64] >> (b % 64)) & 1)
						<< "key bit " << b << " differs from the shortcut";
			return below;
		}
		nodes++;
		auto *n = assoc_array_ptr_to_node(p);
		std::vector<Obj *> all;
		std::set<int> meta_slots;
		for (int i = 0; i < 16; i++) {
			struct assoc_array_ptr *c = n->slots[i];
			if (!c || assoc_array_ptr_is_leaf(c))
				continue;
			meta_slots.insert(i);
			EXPECT_EQ(*back_of(c), p);
			int parent_slot = assoc_array_ptr_is_shortcut(c) ? assoc_array_ptr_to_shortcut(c)->parent_slot
			                                                  : assoc_array_ptr_to_node(c)->parent_slot;
			EXPECT_EQ(parent_slot, i);
			auto below = walk(c, level + 4);
			for (Obj *o : below)
				EXPECT_EQ(slot_of(o->key, level), i) << "object under the wrong slot";
			all.insert(all.end(), below.begin(), below.end());
		}
		for (int i = 0; i < 16; i++) {
			struct assoc_array_ptr *c = n->slots[i];
			if (!c || !assoc_array_ptr_is_leaf(c))
				continue;
			Obj *o = (Obj *)assoc_array_ptr_to_leaf(c);
			EXPECT_EQ(meta_slots.count(slot_of(o->key, level)), 0u)
				<< "a leaf whose slot holds a subtree cannot be found";
			all.push_back(o);
		}
		EXPECT_EQ(n->nr_leaves_on_branch, all.size());
		return all;
	}
};

class AssocArray : public ::testing::Test {
protected:
	struct assoc_array array;
	std::vector<Obj *> owned;

	void SetUp() override
	{
		assoc_array_init(&array);
		live_blocks = 0;
		fail_countdown = -1;
		objects_freed = 0;
		host_rcu_barrier();
	}

	void TearDown() override
	{
		assoc_array_free_all(&array, &ops);
		host_rcu_barrier();
		EXPECT_EQ(live_blocks, 0) << "metadata or edits leaked";
		for (Obj *o : owned) {
			EXPECT_EQ(o->refs, 0) << "object not released";
			delete o;
		}
	}

	Obj *make(const Key &k)
	{
		Obj *o = new Obj{k, 1};
		owned.push_back(o);
		return o;
	}

	Obj *insert(const Key &k)
	{
		Obj *o = make(k);
		struct assoc_array_edit *edit = assoc_array_prepare_insert(&array, &ops, &k, o);
		EXPECT_FALSE(IS_ERR_OR_NULL(edit));
		assoc_array_commit_edit(edit);
		return o;
	}

	bool remove(const Key &k)
	{
		struct assoc_array_edit *edit = assoc_array_prepare_delete(&array, &ops, &k);
		EXPECT_FALSE(IS_ERR(edit));
		if (!edit)
			return false;
		assoc_array_commit_edit(edit);
		return true;
	}

	std::vector<Obj *> objects_by_for_each()
	{
		std::vector<Obj *> seen;
		assoc_array_for_each(&array, [](const void *o, void *d) {
			((std::vector<Obj *> *)d)->push_back((Obj *)o);
			return 0;
		}, &seen);
		return seen;
	}

	static struct assoc_array_node *as_node(struct assoc_array_ptr *p) { return assoc_array_ptr_to_node(p); }
};

Key key_with_prefix40(uint64_t low_bits, uint64_t high)
{
	// Bits 0-39 are shared; the rest varies.
	return Key{{0x5a5a5a5a5aULL | (low_bits << 40), high}};
}

TEST_F(AssocArray, InsertLookupReplace)
{
	Key k1{{1, 0}}, k2{{2, 0}};
	EXPECT_EQ(assoc_array_lookup(&array, &ops, &k1), nullptr);
	Obj *a = insert(k1);
	Obj *b = insert(k2);
	EXPECT_EQ(assoc_array_lookup(&array, &ops, &k1), a);
	EXPECT_EQ(assoc_array_lookup(&array, &ops, &k2), b);
	EXPECT_EQ(array.nr_leaves_on_tree, 2u);

	// Same key: replaced in place, the old object freed after a grace period.
	Obj *a2 = insert(k1);
	EXPECT_EQ(array.nr_leaves_on_tree, 2u);
	EXPECT_EQ(assoc_array_lookup(&array, &ops, &k1), a2);
	EXPECT_EQ(a->refs, 1) << "freed before the grace period";
	host_rcu_barrier();
	EXPECT_EQ(a->refs, 0);
	Checker(&array).run();
}

TEST_F(AssocArray, SeventeenKeysSharing40BitsMakeShortcutNodeAndChild)
{
	std::vector<Obj *> objs;
	for (uint64_t i = 0; i < 17; i++)
		objs.push_back(insert(key_with_prefix40(i * 0x1111, 0)));

	Checker c(&array);
	auto all = c.run();
	EXPECT_EQ(all.size(), 17u);
	ASSERT_TRUE(assoc_array_ptr_is_shortcut(array.root));
	auto *s = assoc_array_ptr_to_shortcut(array.root);
	EXPECT_EQ(s->skip_to_level, 40);
	ASSERT_TRUE(assoc_array_ptr_is_node(s->next_node));
	EXPECT_EQ(c.shortcuts, 1);
	EXPECT_EQ(c.nodes, 2);
	for (Obj *o : objs)
		EXPECT_EQ(assoc_array_lookup(&array, &ops, &o->key), o);
	// A key that leaves the shortcut's path early splits the shortcut.
	Key other{{0x5a5a5a5a5bULL, 0}};
	EXPECT_EQ(assoc_array_lookup(&array, &ops, &other), nullptr);
	Obj *x = insert(other);
	Checker(&array).run();
	EXPECT_EQ(assoc_array_lookup(&array, &ops, &other), x);
	EXPECT_TRUE(assoc_array_ptr_is_node(array.root));
}

// Deletion collapses a subtree that fits one node; 17 leaves with the doomed
// one is the limit.
TEST_F(AssocArray, DeletionCollapsesSmallSubtrees)
{
	std::vector<Key> keys;
	for (uint64_t i = 0; i < 18; i++)
		keys.push_back(key_with_prefix40(i * 0x1111, 0));
	for (auto &k : keys)
		insert(k);

	ASSERT_TRUE(remove(keys[17]));  // 18 -> 17: too many for one node
	Checker c1(&array);
	c1.run();
	EXPECT_GT(c1.nodes, 1);

	ASSERT_TRUE(remove(keys[16]));  // 17 -> 16: one node
	Checker c2(&array);
	c2.run();
	EXPECT_EQ(c2.nodes, 1);
	auto *top = as_node(assoc_array_ptr_is_shortcut(array.root)
	                        ? assoc_array_ptr_to_shortcut(array.root)->next_node
	                        : array.root);
	int leaves = 0;
	for (auto *p : top->slots)
		leaves += p && assoc_array_ptr_is_leaf(p);
	EXPECT_EQ(leaves, 16);
	for (int i = 0; i < 16; i++)
		EXPECT_NE(assoc_array_lookup(&array, &ops, &keys[i]), nullptr);
	host_rcu_barrier();
	EXPECT_EQ(objects_freed, 2);
}

TEST_F(AssocArray, DeletingTheLastObjectEmptiesTheTree)
{
	Key k{{42, 7}};
	Obj *o = insert(k);
	Key absent{{43, 7}};
	EXPECT_EQ(assoc_array_prepare_delete(&array, &ops, &absent), nullptr);
	ASSERT_TRUE(remove(k));
	EXPECT_EQ(array.root, nullptr);
	EXPECT_EQ(array.nr_leaves_on_tree, 0u);
	host_rcu_barrier();
	EXPECT_EQ(o->refs, 0);
}

TEST_F(AssocArray, ClearRemovesEverything)
{
	EXPECT_EQ(assoc_array_prepare_clear(&array, &ops), nullptr);
	for (uint64_t i = 0; i < 40; i++)
		insert(Key{{i * 0x9e3779b97f4a7c15ULL, i}});
	struct assoc_array_edit *edit = assoc_array_prepare_clear(&array, &ops);
	ASSERT_FALSE(IS_ERR_OR_NULL(edit));
	assoc_array_commit_edit(edit);
	EXPECT_EQ(array.root, nullptr);
	EXPECT_EQ(array.nr_leaves_on_tree, 0u);
	EXPECT_EQ(objects_freed, 0);
	host_rcu_barrier();
	EXPECT_EQ(objects_freed, 40);
}

TEST_F(AssocArray, DiscardedEditLeavesTheArrayUnchanged)
{
	std::vector<Key> keys;
	for (uint64_t i = 0; i < 16; i++)
		keys.push_back(key_with_prefix40(i, 0));
	for (auto &k : keys)
		insert(k);
	host_rcu_barrier();
	long blocks = live_blocks;
	struct assoc_array_ptr *root = array.root;

	// The 17th insertion needs new blocks (a shortcut and two nodes).
	Key k17 = key_with_prefix40(99, 0);
	Obj *o = make(k17);
	struct assoc_array_edit *edit = assoc_array_prepare_insert(&array, &ops, &k17, o);
	ASSERT_FALSE(IS_ERR_OR_NULL(edit));
	assoc_array_discard_edit(edit);
	o->refs = 0;  // never entered the tree

	EXPECT_EQ(live_blocks, blocks);
	EXPECT_EQ(array.root, root);
	EXPECT_EQ(array.nr_leaves_on_tree, 16u);
	EXPECT_EQ(assoc_array_lookup(&array, &ops, &k17), nullptr);
	for (auto &k : keys)
		EXPECT_NE(assoc_array_lookup(&array, &ops, &k), nullptr);
	Checker(&array).run();

	// A discarded deletion keeps the object.
	edit = assoc_array_prepare_delete(&array, &ops, &keys[3]);
	ASSERT_FALSE(IS_ERR_OR_NULL(edit));
	assoc_array_discard_edit(edit);
	EXPECT_NE(assoc_array_lookup(&array, &ops, &keys[3]), nullptr);
	EXPECT_EQ(objects_freed, 0);
}

// A node directly under a shortcut fills with keys that share its slot: the
// new shortcut follows the old one directly.
TEST_F(AssocArray, ClusterUnderAShortcut)
{
	std::vector<Key> keys;
	for (uint64_t i = 0; i < 16; i++)
		keys.push_back(key_with_prefix40(0, i + 1));  // bits 40-63 equal, differ in word 1
	keys.push_back(key_with_prefix40(1, 0));           // differs at bit 40
	for (auto &k : keys)
		insert(k);
	ASSERT_TRUE(remove(keys[16]));  // collapses to 16 leaves under the shortcut
	Key more = key_with_prefix40(0, 1000);
	insert(more);
	keys[16] = more;

	Checker c(&array);
	auto all = c.run();
	EXPECT_EQ(c.adjacent_shortcuts, 1);
	for (auto &k : keys)
		EXPECT_NE(assoc_array_lookup(&array, &ops, &k), nullptr);
	EXPECT_EQ(objects_by_for_each().size(), 17u);

	// Garbage collection and further changes keep it consistent.
	ASSERT_EQ(assoc_array_collect_garbage(&array, &ops, [](void *o, void *) {
		((Obj *)o)->refs++;
		return true;
	}, nullptr), 0);
	host_rcu_barrier();
	Checker(&array).run();
	for (auto &k : keys)
		EXPECT_NE(assoc_array_lookup(&array, &ops, &k), nullptr);
	// A key leaving the outer shortcut in its last four levels hangs the
	// inner shortcut directly in the new node.
	Key early{{0x5a5a5a5a5aULL ^ (1ULL << 36), 0}};
	insert(early);
	Checker c2(&array);
	c2.run();
	EXPECT_EQ(c2.adjacent_shortcuts, 0);
	keys.push_back(early);
	for (auto &k : keys)
		EXPECT_NE(assoc_array_lookup(&array, &ops, &k), nullptr);
}

// A node left with nothing but a shortcut is replaced by it, together with
// the shortcut above the node.
TEST_F(AssocArray, GarbageCollectionMergesShortcuts)
{
	std::vector<Key> shared, others;
	for (uint64_t i = 0; i < 20; i++)
		shared.push_back(key_with_prefix40(0, i + 1));  // differ only from bit 64 on
	for (uint64_t j = 1; j <= 3; j++)
		others.push_back(key_with_prefix40(j, 0));      // differ at bit 40
	for (auto &k : shared)
		insert(k);
	for (auto &k : others)
		insert(k);
	Checker before(&array);
	before.run();
	EXPECT_EQ(before.shortcuts, 2);

	ASSERT_EQ(assoc_array_collect_garbage(&array, &ops, [](void *o, void *) {
		Obj *obj = (Obj *)o;
		if (obj->key.w[1] == 0)
			return false;
		obj->refs++;
		return true;
	}, nullptr), 0);
	host_rcu_barrier();
	Checker after(&array);
	after.run();
	EXPECT_EQ(after.shortcuts, 1);
	ASSERT_TRUE(assoc_array_ptr_is_shortcut(array.root));
	EXPECT_EQ(assoc_array_ptr_to_shortcut(array.root)->skip_to_level, 64);
	for (auto &k : shared)
		EXPECT_NE(assoc_array_lookup(&array, &ops, &k), nullptr);
	for (auto &k : others)
		EXPECT_EQ(assoc_array_lookup(&array, &ops, &k), nullptr);
	EXPECT_EQ(objects_freed, 3);
}

TEST_F(AssocArray, GarbageCollection)
{
	std::vector<Key> keys;
	for (uint64_t i = 0; i < 100; i++)
		keys.push_back(Key{{i << 40 | 0x33, i % 3}});
	for (auto &k : keys)
		insert(k);

	// Keeping everything rebuilds an equivalent tree.
	ASSERT_EQ(assoc_array_collect_garbage(&array, &ops, [](void *o, void *) {
		((Obj *)o)->refs++;
		return true;
	}, nullptr), 0);
	host_rcu_barrier();
	EXPECT_EQ(array.nr_leaves_on_tree, 100u);
	EXPECT_EQ(Checker(&array).run().size(), 100u);
	for (auto &k : keys)
		EXPECT_NE(assoc_array_lookup(&array, &ops, &k), nullptr);
	EXPECT_EQ(objects_freed, 0);

	// Keeping the even keys only.
	ASSERT_EQ(assoc_array_collect_garbage(&array, &ops, [](void *o, void *) {
		Obj *obj = (Obj *)o;
		if ((obj->key.w[0] >> 40) % 2)
			return false;
		obj->refs++;
		return true;
	}, nullptr), 0);
	host_rcu_barrier();
	EXPECT_EQ(array.nr_leaves_on_tree, 50u);
	Checker(&array).run();
	for (uint64_t i = 0; i < 100; i++)
		EXPECT_EQ(assoc_array_lookup(&array, &ops, &keys[i]) != nullptr, i % 2 == 0);
	EXPECT_EQ(objects_freed, 50);

	// Keeping nothing leaves an empty array.
	ASSERT_EQ(assoc_array_collect_garbage(&array, &ops, [](void *, void *) { return false; }, nullptr), 0);
	EXPECT_EQ(array.root, nullptr);
	EXPECT_EQ(array.nr_leaves_on_tree, 0u);
	host_rcu_barrier();
	EXPECT_EQ(objects_freed, 100);
}

// A node whose children shrink to at most 16 leaves in all ends up holding
// them itself, whatever the slot order of its emptied and its kept children;
// only then may the shortcut above it go.
TEST_F(AssocArray, GarbageCollectionFoldsPastEmptiedChildren)
{
	std::vector<Key> kept, dropped;
	for (uint64_t i = 0; i < 16; i++)
		kept.push_back(key_with_prefix40(0, i + 1));        // slot 0 at level 40
	for (uint64_t i = 0; i < 17; i++)
		dropped.push_back(key_with_prefix40(1 | i << 4, 0)); // slot 1 at level 40
	for (auto &k : kept)
		insert(k);
	for (auto &k : dropped)
		insert(k);
	ASSERT_TRUE(assoc_array_ptr_is_shortcut(array.root));
	auto *x = as_node(assoc_array_ptr_to_shortcut(array.root)->next_node);
	ASSERT_TRUE(x->slots[0] && assoc_array_ptr_is_node(x->slots[0]));
	ASSERT_TRUE(x->slots[1] && assoc_array_ptr_is_node(x->slots[1]));

	ASSERT_EQ(assoc_array_collect_garbage(&array, &ops, [](void *o, void *) {
		Obj *obj = (Obj *)o;
		if (obj->key.w[1] == 0)
			return false;
		obj->refs++;
		return true;
	}, nullptr), 0);
	host_rcu_barrier();
	Checker c(&array);
	c.run();
	EXPECT_EQ(c.nodes, 1);
	EXPECT_EQ(c.shortcuts, 0);
	for (auto &k : kept)
		EXPECT_NE(assoc_array_lookup(&array, &ops, &k), nullptr);
}

// Every allocation a change needs may fail: the prepare step then reports
// -ENOMEM, and the array and the allocator are as before.
TEST_F(AssocArray, AllocationFailuresLeaveTheArrayIntact)
{
	// Checks a prepare step that needs `needed` allocations (the edit
	// included) against a failure of each of them.
	auto probe = [&](const char *what, long needed, auto prepare) {
		SCOPED_TRACE(what);
		host_rcu_barrier();
		long blocks = live_blocks;
		struct assoc_array_ptr *root = array.root;
		unsigned long count = array.nr_leaves_on_tree;
		for (long n = 0; n < needed; n++) {
			fail_countdown = n;
			struct assoc_array_edit *edit = prepare();
			fail_countdown = -1;
			ASSERT_TRUE(IS_ERR(edit)) << "failure of allocation " << n;
			EXPECT_EQ(PTR_ERR(edit), -ENOMEM);
			EXPECT_EQ(live_blocks, blocks);
			EXPECT_EQ(array.root, root);
			EXPECT_EQ(array.nr_leaves_on_tree, count);
		}
		long before = allocations;
		struct assoc_array_edit *edit = prepare();
		ASSERT_FALSE(IS_ERR_OR_NULL(edit));
		EXPECT_EQ(allocations - before, needed);
		assoc_array_discard_edit(edit);
		EXPECT_EQ(live_blocks, blocks);
	};
	auto inserting = [&](Key k) {
		return [this, k]() {
			static Obj o;
			o = {k, 1};
			return assoc_array_prepare_insert(&array, &ops, &k, &o);
		};
	};

	probe("first object", 2, inserting(Key{{1, 0}}));

	// Sixteen keys in different root slots, then one sharing a slot: a split.
	for (uint64_t i = 0; i < 16; i++)
		insert(Key{{i, 1}});
	probe("split", 3, inserting(Key{{0x10, 1}}));
	assoc_array_free_all(&array, &ops);

	// Sixteen keys sharing 64 bits, then a seventeenth: shortcut and split.
	std::vector<Key> keys;
	for (uint64_t i = 0; i < 17; i++)
		keys.push_back(key_with_prefix40(0, i + 1));
	for (int i = 0; i < 16; i++)
		insert(keys[i]);
	probe("clustering", 4, inserting(keys[16]));
	insert(keys[16]);

	// A key leaving the shortcut half-way: shortcuts on both sides.
	probe("shortcut split", 4, inserting(key_with_prefix40(1, 0)));

	// Deleting from 17 collapses the subtree into one node.
	probe("collapse", 2, [&]() { return assoc_array_prepare_delete(&array, &ops, &keys[0]); });

	// Garbage collection failing anywhere drops the references it took.
	long blocks = live_blocks;
	for (long n = 0;; n++) {
		fail_countdown = n;
		int ret = assoc_array_collect_garbage(&array, &ops, [](void *o, void *) {
			((Obj *)o)->refs++;
			return true;
		}, nullptr);
		fail_countdown = -1;
		host_rcu_barrier();
		if (ret == 0) {
			EXPECT_GE(n, 3);
			break;
		}
		EXPECT_EQ(ret, -ENOMEM);
		EXPECT_EQ(live_blocks, blocks);
		for (auto &k : keys)
			EXPECT_EQ(((Obj *)assoc_array_lookup(&array, &ops, &k))->refs, 1);
	}
	Checker(&array).run();
	for (auto &k : keys)
		EXPECT_NE(assoc_array_lookup(&array, &ops, &k), nullptr);
}

// Random changes compared with a sorted map, with the structure checked
// after each one. Keys come in families that share long runs of bits, so
// shortcuts, clustering, splits and collapses all happen.
TEST_F(AssocArray, RandomisedAgainstSortedMap)
{
	std::mt19937_64 rng(20240601);
	const Key families[3] = {{{0x0123456789abcdefULL, 0xfedcba9876543210ULL}},
	                         {{0x0123456789abcdefULL, 0}},
	                         {{0, 0}}};
	// A family key with small changes at one or two random levels.
	auto random_key = [&]() {
		Key k = families[rng() % 3];
		for (int n = 1 + rng() % 2; n > 0; n--) {
			int bit = 4 * (rng() % 32);
			k.w[bit / 64] ^= (rng() % 4) << (bit % 64);
		}
		return k;
	};

	std::map<Key, Obj *> model;
	int shortcuts_seen = 0;
	for (int step = 0; step < 8000; step++) {
		// Phases of growth and of shrinking, so that trees get large and
		// then collapse again.
		bool growing = (step / 800) % 2 == 0;
		unsigned op = rng() % 1000;
		unsigned inserts = growing ? 700 : 300;
		if (op < inserts) {
			Key k = random_key();
			model[k] = insert(k);
		} else if (op < 980) {
			Key k = random_key();
			if (rng() % 4 && !model.empty()) {
				auto it = model.begin();
				std::advance(it, rng() % model.size());
				k = it->first;
			}
			EXPECT_EQ(remove(k), model.erase(k) == 1);
		} else if (op < 998) {
			// Garbage collection keeping a random share.
			std::set<Obj *> kept;
			struct Ctx {
				std::mt19937_64 *rng;
				unsigned keep_per_8;
				std::set<Obj *> *kept;
			} ctx = {&rng, (unsigned)(rng() % 9), &kept};
			ASSERT_EQ(assoc_array_collect_garbage(&array, &ops, [](void *o, void *d) {
				Ctx *c = (Ctx *)d;
				if ((*c->rng)() % 8 >= c->keep_per_8)
					return false;
				((Obj *)o)->refs++;
				c->kept->insert((Obj *)o);
				return true;
			}, &ctx), 0);
			for (auto it = model.begin(); it != model.end();)
				it = kept.count(it->second) ? std::next(it) : model.erase(it);
		} else {
			struct assoc_array_edit *edit = assoc_array_prepare_clear(&array, &ops);
			if (edit)
				assoc_array_commit_edit(edit);
			model.clear();
		}
		if (rng() % 4 == 0)
			host_rcu_barrier();

		Checker c(&array);
		auto all = c.run();
		shortcuts_seen += c.shortcuts;
		ASSERT_EQ(all.size(), model.size()) << "step " << step;
		ASSERT_EQ(array.nr_leaves_on_tree, model.size());
		for (auto &[k, o] : model)
			ASSERT_EQ(assoc_array_lookup(&array, &ops, &k), o) << "step " << step;
		for (int i = 0; i < 4; i++) {
			Key k = random_key();
			Obj *found = (Obj *)assoc_array_lookup(&array, &ops, &k);
			ASSERT_EQ(found, model.count(k) ? model[k] : nullptr);
		}
		auto seen = objects_by_for_each();
		ASSERT_EQ(std::set<Obj *>(seen.begin(), seen.end()), std::set<Obj *>(all.begin(), all.end()));
		ASSERT_EQ(seen.size(), all.size());
		if (HasFatalFailure())
			return;
	}
	EXPECT_GT(shortcuts_seen, 0) << "the key families should produce shortcuts";
}

// Readers walk the tree while a writer changes it around them; nothing is
// freed until the readers are done, as RCU guarantees. A reader must always
// find the objects that stay in the tree, through lookups and iteration.
TEST_F(AssocArray, ReadersDuringChanges)
{
	std::vector<Key> stable;
	for (uint64_t i = 0; i < 40; i++)
		stable.push_back(key_with_prefix40(i * 3, i % 2));
	for (auto &k : stable)
		insert(k);

	std::atomic<bool> stop{false};
	std::atomic<long> misses{0}, walks{0};
	std::vector<std::thread> readers;
	for (int r = 0; r < 2; r++)
		readers.emplace_back([&] {
			while (!stop) {
				for (auto &k : stable)
					if (!assoc_array_lookup(&array, &ops, &k))
						misses++;
				std::set<const void *> seen;
				assoc_array_for_each(&array, [](const void *o, void *d) {
					((std::set<const void *> *)d)->insert(o);
					return 0;
				}, &seen);
				for (auto &k : stable) {
					bool found = false;
					for (const void *o : seen)
						found |= ((const Obj *)o)->key == k;
					if (!found)
						misses++;
				}
				walks++;
			}
		});

	std::mt19937_64 rng(5);
	std::vector<Key> changing;
	for (int step = 0; step < 3000 || walks < 50; step++) {
		if (changing.empty() || rng() % 3) {
			Key k = key_with_prefix40(rng() % 64 * 3 + 1 + rng() % 2, rng() % 4);
			insert(k);
			changing.push_back(k);
		} else {
			size_t i = rng() % changing.size();
			remove(changing[i]);
			changing.erase(changing.begin() + i);
		}
		if (step % 500 == 499)
			assoc_array_collect_garbage(&array, &ops, [](void *o, void *) {
				((Obj *)o)->refs++;
				return true;
			}, nullptr);
	}
	stop = true;
	for (auto &t : readers)
		t.join();
	host_rcu_barrier();
	EXPECT_EQ(misses, 0);
	Checker(&array).run();
}

} // namespace
