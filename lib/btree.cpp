// B+trees in 128-byte nodes.
//
// A node holds first the keys of all its pairs (pair i at word i * keylen),
// then the values (pair i at word no_longs + i). Pairs are kept in descending
// key order from pair 0; the first pair with a null value ends the used part.
// Keys compare word by word, the first word most significant. In an interior
// node a pair holds a lower bound of the keys of its child subtree (the
// smallest key seen there, or lower after removals) and the child; in a leaf
// the value is the user's non-null pointer.
//
// Neighbouring nodes are merged when both fit in one; entries are never moved
// between neighbours otherwise, so no two neighbours can ever be merged.
#include <zorva/btree.h>
#include <zorva/bug.h>
#include <zorva/errno.h>
#include <zorva/init.h>
#include <zorva/kernel.h>
#include <zorva/slab.h>
#include <zorva/string.h>

#define NODESIZE 128
#define LONGS_PER_NODE ((int)(NODESIZE / sizeof(long)))

extern "C" {
struct btree_geo btree_geo32 = {1, LONGS_PER_NODE / 2, LONGS_PER_NODE / 2};
struct btree_geo btree_geo64 = {(int)(sizeof(u64) / sizeof(long)), LONGS_PER_NODE / 2, LONGS_PER_NODE / 2};
struct btree_geo btree_geo128 = {2 * (int)(sizeof(u64) / sizeof(long)), LONGS_PER_NODE / 3,
                                 2 * (int)(sizeof(u64) / sizeof(long)) * (LONGS_PER_NODE / 3)};
}

static struct kmem_cache *btree_cachep;

namespace {

inline unsigned long *bkey(const btree_geo *geo, unsigned long *node, int n) { return &node[n * geo->keylen]; }
inline void *bval(const btree_geo *geo, unsigned long *node, int n) { return (void *)node[geo->no_longs + n]; }

inline void longcpy(unsigned long *dst, const unsigned long *src, int n)
{
	for (int i = 0; i < n; i++)
		dst[i] = src[i];
}

inline int longcmp(const unsigned long *a, const unsigned long *b, int n)
{
	for (int i = 0; i < n; i++) {
		if (a[i] < b[i])
			return -1;
		if (a[i] > b[i])
			return 1;
	}
	return 0;
}

inline bool keyzero(const btree_geo *geo, const unsigned long *key)
{
	for (int i = 0; i < geo->keylen; i++)
		if (key[i])
			return false;
	return true;
}

// Subtracts one from a multi-word key (the last word is the least
// significant).
inline void dec_key(const btree_geo *geo, unsigned long *key)
{
	for (int i = geo->keylen - 1; i >= 0; i--) {
		unsigned long val = key[i];
		key[i] = val - 1;
		if (val)
			break;
	}
}

inline void setkey(const btree_geo *geo, unsigned long *node, int n, const unsigned long *key)
{
	longcpy(bkey(geo, node, n), key, geo->keylen);
}

inline void setval(const btree_geo *geo, unsigned long *node, int n, void *val)
{
	node[geo->no_longs + n] = (unsigned long)val;
}

inline void clearpair(const btree_geo *geo, unsigned long *node, int n)
{
	unsigned long *k = bkey(geo, node, n);

	for (int i = 0; i < geo->keylen; i++)
		k[i] = 0;
	node[geo->no_longs + n] = 0;
}

inline int keycmp(const btree_geo *geo, unsigned long *node, int pos, const unsigned long *key)
{
	return longcmp(bkey(geo, node, pos), key, geo->keylen);
}

// The first pair whose key is at most `key`, or no_pairs when there is none.
int getpos(const btree_geo *geo, unsigned long *node, const unsigned long *key)
{
	int i;

	for (i = 0; i < geo->no_pairs; i++)
		if (keycmp(geo, node, i, key) <= 0)
			break;
	return i;
}

// The number of used pairs, counting from `start`.
int getfill(const btree_geo *geo, unsigned long *node, int start)
{
	int i;

	for (i = start; i < geo->no_pairs; i++)
		if (!bval(geo, node, i))
			break;
	return i;
}

void init_head(btree_head *head)
{
	head->node = nullptr;
	head->height = 0;
}

unsigned long *btree_node_alloc(btree_head *head, gfp_t gfp)
{
	unsigned long *node = (unsigned long *)mempool_alloc(head->mempool, gfp);

	if (likely(node))
		memset(node, 0, NODESIZE);
	return node;
}

// A new root above the old one, whose only pair holds the old root's
// smallest key.
int btree_grow(btree_head *head, const btree_geo *geo, gfp_t gfp)
{
	unsigned long *node = btree_node_alloc(head, gfp);

	if (!node)
		return -ENOMEM;
	if (head->node) {
		int fill = getfill(geo, head->node, 0);
		setkey(geo, node, 0, bkey(geo, head->node, fill - 1));
		setval(geo, node, 0, head->node);
	}
	head->node = node;
	head->height++;
	return 0;
}

// Makes the only child of the root the new root.
void btree_shrink(btree_head *head, const btree_geo *geo)
{
	unsigned long *node;

	if (head->height <= 1)
		return;
	node = head->node;
	BUG_ON(getfill(geo, node, 0) > 1);
	head->node = (unsigned long *)bval(geo, node, 0);
	head->height--;
	mempool_free(node, head->mempool);
}

// Descends from the root to the node at `level` on the path of `key`. When
// every used key of an interior node is larger than `key`, the smallest one
// is lowered to `key`, so that interior keys stay lower bounds of their
// subtrees.
unsigned long *find_level(btree_head *head, const btree_geo *geo, const unsigned long *key, int level)
{
	unsigned long *node = head->node;

	for (int height = head->height; height > level; height--) {
		int i = getpos(geo, node, key);

		if (i == geo->no_pairs || !bval(geo, node, i)) {
			i--;
			BUG_ON(i < 0);
			setkey(geo, node, i, key);
		}
		node = (unsigned long *)bval(geo, node, i);
	}
	BUG_ON(!node);
	return node;
}

int btree_insert_level(btree_head *head, const btree_geo *geo, const unsigned long *key, void *val, int level,
                       gfp_t gfp)
{
	unsigned long *node;
	int i, pos, fill, err;

	BUG_ON(!val);
	if (head->height < level) {
		err = btree_grow(head, geo, gfp);
		if (err)
			return err;
	}

	for (;;) {
		node = find_level(head, geo, key, level);
		pos = getpos(geo, node, key);
		fill = getfill(geo, node, pos);
		// The same key twice is a caller error.
		BUG_ON(pos < fill && keycmp(geo, node, pos, key) == 0);

		if (fill < geo->no_pairs)
			break;

		// Full: split. The larger half moves to a new node, which is first
		// entered one level up under its smallest key (that may split the
		// parent in turn, or grow the tree); then start again.
		unsigned long *split = btree_node_alloc(head, gfp);
		unsigned long split_key[BTREE_MAX_KEYLEN];

		if (!split)
			return -ENOMEM;
		longcpy(split_key, bkey(geo, node, fill / 2 - 1), geo->keylen);
		err = btree_insert_level(head, geo, split_key, split, level + 1, gfp);
		if (err) {
			mempool_free(split, head->mempool);
			return err;
		}
		for (i = 0; i < fill / 2; i++) {
			setkey(geo, split, i, bkey(geo, node, i));
			setval(geo, split, i, bval(geo, node, i));
			setkey(geo, node, i, bkey(geo, node, i + fill / 2));
			setval(geo, node, i, bval(geo, node, i + fill / 2));
			clearpair(geo, node, i + fill / 2);
		}
		if (fill & 1) {
			setkey(geo, node, i, bkey(geo, node, fill - 1));
			setval(geo, node, i, bval(geo, node, fill - 1));
			clearpair(geo, node, fill - 1);
		}
	}

	// Make room at the position and store the pair there.
	for (i = fill; i > pos; i--) {
		setkey(geo, node, i, bkey(geo, node, i - 1));
		setval(geo, node, i, bval(geo, node, i - 1));
	}
	setkey(geo, node, pos, key);
	setval(geo, node, pos, val);
	return 0;
}

void *btree_remove_level(btree_head *head, const btree_geo *geo, const unsigned long *key, int level);

// Appends `right`'s pairs to its left neighbour `left` (the entry before it
// in `parent`, at `lpos`), then drops the entry that is left over.
void merge(btree_head *head, const btree_geo *geo, int level, unsigned long *left, int lfill,
           unsigned long *right, int rfill, unsigned long *parent, int lpos)
{
	unsigned long stale_key[BTREE_MAX_KEYLEN];

	for (int i = 0; i < rfill; i++) {
		setkey(geo, left, lfill + i, bkey(geo, right, i));
		setval(geo, left, lfill + i, bval(geo, right, i));
	}
	// The merged node takes the right position, whose key bounds all of
	// its keys from below; the left entry, now pointing at the emptied
	// node, is removed.
	setval(geo, parent, lpos, right);
	setval(geo, parent, lpos + 1, left);
	longcpy(stale_key, bkey(geo, parent, lpos), geo->keylen);
	btree_remove_level(head, geo, stale_key, level + 1);
	mempool_free(right, head->mempool);
}

// `child`, at `level` below the top and on the path of `key`, has only
// `fill` pairs left.
void rebalance(btree_head *head, const btree_geo *geo, const unsigned long *key, int level,
               unsigned long *child, int fill)
{
	unsigned long *parent, *left, *right;
	int i, no_left, no_right;

	if (fill == 0) {
		// Its neighbours were too full to merge with: drop it.
		btree_remove_level(head, geo, key, level + 1);
		mempool_free(child, head->mempool);
		return;
	}

	parent = find_level(head, geo, key, level + 1);
	i = getpos(geo, parent, key);
	BUG_ON(bval(geo, parent, i) != child);

	if (i > 0) {
		left = (unsigned long *)bval(geo, parent, i - 1);
		no_left = getfill(geo, left, 0);
		if (fill + no_left <= geo->no_pairs) {
			merge(head, geo, level, left, no_left, child, fill, parent, i - 1);
			return;
		}
	}
	if (i + 1 < getfill(geo, parent, i)) {
		right = (unsigned long *)bval(geo, parent, i + 1);
		no_right = getfill(geo, right, 0);
		if (fill + no_right <= geo->no_pairs) {
			merge(head, geo, level, child, fill, right, no_right, parent, i);
			return;
		}
	}
}

void *btree_remove_level(btree_head *head, const btree_geo *geo, const unsigned long *key, int level)
{
	unsigned long *node;
	int i, pos, fill;
	void *ret;

	if (level > head->height) {
		init_head(head);
		return nullptr;
	}

	node = find_level(head, geo, key, level);
	pos = getpos(geo, node, key);
	fill = getfill(geo, node, pos);
	// In a leaf only an equal key in a used pair is removed: a key below
	// all the leaf's keys lands past the used pairs.
	if (level == 1 && (pos >= fill || keycmp(geo, node, pos, key) != 0))
		return nullptr;
	ret = bval(geo, node, pos);

	for (i = pos; i < fill - 1; i++) {
		setkey(geo, node, i, bkey(geo, node, i + 1));
		setval(geo, node, i, bval(geo, node, i + 1));
	}
	clearpair(geo, node, fill - 1);

	if (fill - 1 < geo->no_pairs / 2) {
		if (level < head->height)
			rebalance(head, geo, key, level, node, fill - 1);
		else if (fill - 1 == 1)
			btree_shrink(head, geo);
	}
	return ret;
}

size_t for_each_pair(btree_head *head, const btree_geo *geo, unsigned long *node, unsigned long opaque,
                     void (*func)(void *elem, unsigned long opaque, unsigned long *key, size_t index,
                                  void *func2),
                     void *func2, bool reap, int height, size_t count)
{
	for (int i = 0; i < geo->no_pairs; i++) {
		void *child = bval(geo, node, i);

		if (!child)
			break;
		if (height > 1)
			count = for_each_pair(head, geo, (unsigned long *)child, opaque, func, func2, reap, height - 1,
			                      count);
		else if (func2)
			func(child, opaque, bkey(geo, node, i), count++, func2);
		else
			count++;
	}
	if (reap)
		mempool_free(node, head->mempool);
	return count;
}

} // namespace

extern "C" {

void *btree_alloc(gfp_t gfp_mask, void *pool_data)
{
	return kmem_cache_alloc(btree_cachep, gfp_mask);
}

void btree_free(void *element, void *pool_data)
{
	kmem_cache_free(btree_cachep, element);
}

void btree_init_mempool(struct btree_head *head, mempool_t *mempool)
{
	init_head(head);
	head->mempool = mempool;
}

int btree_init(struct btree_head *head)
{
	init_head(head);
	head->mempool = mempool_create(0, btree_alloc, btree_free, nullptr);
	if (!head->mempool)
		return -ENOMEM;
	return 0;
}

void btree_destroy(struct btree_head *head)
{
	mempool_free(head->node, head->mempool);
	mempool_destroy(head->mempool);
	head->mempool = nullptr;
}

void *btree_last(struct btree_head *head, struct btree_geo *geo, unsigned long *key)
{
	unsigned long *node = head->node;
	void *val;

	if (head->height == 0)
		return nullptr;
	for (int height = head->height; height > 1; height--)
		node = (unsigned long *)bval(geo, node, 0);
	val = bval(geo, node, 0);
	if (val)
		longcpy(key, bkey(geo, node, 0), geo->keylen);
	return val;
}

// The leaf pair holding `key`, as the index of its value word, or -1.
static int leaf_find(struct btree_head *head, struct btree_geo *geo, const unsigned long *key,
                     unsigned long **leaf)
{
	unsigned long *node = head->node;

	if (head->height == 0)
		return -1;
	for (int height = head->height; height > 1; height--) {
		int i = getpos(geo, node, key);
		if (i == geo->no_pairs)
			return -1;
		node = (unsigned long *)bval(geo, node, i);
		if (!node)
			return -1;
	}
	// Keys descend: the search can stop at the first smaller key. An empty
	// pair (zero key, null value) never counts as a match.
	for (int i = 0; i < geo->no_pairs; i++) {
		int cmp = keycmp(geo, node, i, key);
		if (cmp < 0)
			break;
		if (cmp == 0) {
			if (!bval(geo, node, i))
				break;
			*leaf = node;
			return i;
		}
	}
	return -1;
}

void *btree_lookup(struct btree_head *head, struct btree_geo *geo, unsigned long *key)
{
	unsigned long *leaf;
	int i = leaf_find(head, geo, key, &leaf);

	return i < 0 ? nullptr : bval(geo, leaf, i);
}

int btree_update(struct btree_head *head, struct btree_geo *geo, unsigned long *key, void *val)
{
	unsigned long *leaf;
	int i = leaf_find(head, geo, key, &leaf);

	if (i < 0)
		return -ENOENT;
	setval(geo, leaf, i, val);
	return 0;
}

void *btree_get_prev(struct btree_head *head, struct btree_geo *geo, unsigned long *__key)
{
	unsigned long key[BTREE_MAX_KEYLEN];
	unsigned long retry_key[BTREE_MAX_KEYLEN];

	if (keyzero(geo, __key) || head->height == 0)
		return nullptr;
	longcpy(key, __key, geo->keylen);

	for (;;) {
		unsigned long *node = head->node;
		bool have_retry_key = false;

		dec_key(geo, key);
		for (int height = head->height; height > 1; height--) {
			int i = getpos(geo, node, key);
			if (i == geo->no_pairs || !bval(geo, node, i))
				goto miss;
			longcpy(retry_key, bkey(geo, node, i), geo->keylen);
			have_retry_key = true;
			node = (unsigned long *)bval(geo, node, i);
		}
		for (int i = 0; i < geo->no_pairs; i++) {
			if (keycmp(geo, node, i, key) <= 0) {
				void *val = bval(geo, node, i);
				if (!val)
					goto miss;
				longcpy(__key, bkey(geo, node, i), geo->keylen);
				return val;
			}
		}
	miss:
		// After removals an interior key may lie below every key of its
		// subtree, so the walk can end without a match although smaller
		// keys exist: they lie below the last interior key taken, so search
		// again below it. Each round starts lower, so this ends; a zero
		// interior key has nothing below it.
		if (!have_retry_key || keyzero(geo, retry_key))
			return nullptr;
		longcpy(key, retry_key, geo->keylen);
	}
}

int btree_insert(struct btree_head *head, struct btree_geo *geo, unsigned long *key, void *val, gfp_t gfp)
{
	BUG_ON(!val);
	return btree_insert_level(head, geo, key, val, 1, gfp);
}

void *btree_remove(struct btree_head *head, struct btree_geo *geo, unsigned long *key)
{
	if (head->height == 0)
		return nullptr;
	return btree_remove_level(head, geo, key, 1);
}

int btree_merge(struct btree_head *target, struct btree_head *victim, struct btree_geo *geo, gfp_t gfp)
{
	unsigned long key[BTREE_MAX_KEYLEN];
	unsigned long dup[BTREE_MAX_KEYLEN];
	void *val;
	int err;

	BUG_ON(target == victim);

	if (!target->node) {
		target->node = victim->node;
		target->height = victim->height;
		init_head(victim);
		return 0;
	}

	// Largest key first; the removal may rewrite the buffer it is given,
	// so it gets a copy.
	for (;;) {
		if (!btree_last(victim, geo, key))
			break;
		val = btree_lookup(victim, geo, key);
		err = btree_insert(target, geo, key, val, gfp);
		if (err)
			return err;
		longcpy(dup, key, geo->keylen);
		btree_remove(victim, geo, dup);
	}
	return 0;
}

size_t btree_visitor(struct btree_head *head, struct btree_geo *geo, unsigned long opaque,
                     void (*func)(void *elem, unsigned long opaque, unsigned long *key, size_t index,
                                  void *func2),
                     void *func2)
{
	if (!head->node)
		return 0;
	return for_each_pair(head, geo, head->node, opaque, func, func2, false, head->height, 0);
}

size_t btree_grim_visitor(struct btree_head *head, struct btree_geo *geo, unsigned long opaque,
                          void (*func)(void *elem, unsigned long opaque, unsigned long *key, size_t index,
                                       void *func2),
                          void *func2)
{
	size_t count = 0;

	if (head->node)
		count = for_each_pair(head, geo, head->node, opaque, func, func2, true, head->height, 0);
	init_head(head);
	return count;
}

void visitorl(void *elem, unsigned long opaque, unsigned long *key, size_t index, void *func2)
{
	auto func = (void (*)(void *, unsigned long, unsigned long, size_t))func2;
	func(elem, opaque, *key, index);
}

void visitor32(void *elem, unsigned long opaque, unsigned long *key, size_t index, void *func2)
{
	auto func = (void (*)(void *, unsigned long, u32, size_t))func2;
	func(elem, opaque, (u32)*key, index);
}

void visitor64(void *elem, unsigned long opaque, unsigned long *key, size_t index, void *func2)
{
	auto func = (void (*)(void *, unsigned long, u64, size_t))func2;
	func(elem, opaque, (u64)*key, index);
}

void visitor128(void *elem, unsigned long opaque, unsigned long *key, size_t index, void *func2)
{
	auto func = (void (*)(void *, unsigned long, u64, u64, size_t))func2;
	func(elem, opaque, (u64)key[0], (u64)key[1], index);
}

__init int btree_cache_setup(void)
{
	btree_cachep = kmem_cache_create("btree_node", NODESIZE, 0, SLAB_HWCACHE_ALIGN, nullptr);
	return 0;
}

} // extern "C"

device_initcall(btree_cache_setup);
