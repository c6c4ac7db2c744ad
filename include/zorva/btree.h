// B+trees mapping fixed-length keys of one or two words to non-null
// pointers. Nodes are 128 bytes (a pair of cache lines) from a memory pool;
// the key geometry is chosen per call. Users serialise all access.
#pragma once

#include <zorva/types.h>
#include <zorva/compiler.h>
#include <zorva/gfp.h>
#include <zorva/mempool.h>

struct btree_head {
	unsigned long *node; // root node, null when empty
	mempool_t *mempool;
	int height; // 0 when empty, 1 when the root is a leaf
};

// Key geometry: key length in words, key-value pairs per node, and the words
// the keys of a node take.
struct btree_geo {
	int keylen;
	int no_pairs;
	int no_longs;
};

// The longest key of the predefined geometries, in words.
#define BTREE_MAX_KEYLEN 2

__BEGIN_C
extern struct btree_geo btree_geo32;
extern struct btree_geo btree_geo64;
extern struct btree_geo btree_geo128;

// The node cache behind every tree's pool.
void *btree_alloc(gfp_t gfp_mask, void *pool_data);
void btree_free(void *element, void *pool_data);

// An empty tree on the caller's pool.
void btree_init_mempool(struct btree_head *head, mempool_t *mempool);
// An empty tree with a pool of its own: 0 or -ENOMEM.
int btree_init(struct btree_head *head);
// Frees the root node and the pool; the tree must hold no other node.
void btree_destroy(struct btree_head *head);

void *btree_lookup(struct btree_head *head, struct btree_geo *geo, unsigned long *key);
// Replaces the value of an existing key: 0 or -ENOENT.
int btree_update(struct btree_head *head, struct btree_geo *geo, unsigned long *key, void *val);
// `val` must not be null and `key` must not be in the tree: 0 or -ENOMEM.
int btree_insert(struct btree_head *head, struct btree_geo *geo, unsigned long *key, void *val, gfp_t gfp);
// The removed key's value, or null when the key is absent.
void *btree_remove(struct btree_head *head, struct btree_geo *geo, unsigned long *key);
// Moves every pair of `victim` into `target`: 0 or -ENOMEM (pairs already
// moved stay moved).
int btree_merge(struct btree_head *target, struct btree_head *victim, struct btree_geo *geo, gfp_t gfp);
// Stores the largest key into `key` and returns its value; null when empty.
void *btree_last(struct btree_head *head, struct btree_geo *geo, unsigned long *key);
// The value of the largest key below `key`, which is stored into `key`; null
// when there is none.
void *btree_get_prev(struct btree_head *head, struct btree_geo *geo, unsigned long *key);

// Calls func(value, opaque, key, index, func2) for every pair in descending
// key order (index 0, 1, ...) unless `func2` is null; returns the number of
// pairs. The grim form frees every node after visiting it and leaves the
// tree empty (the pool stays).
size_t btree_visitor(struct btree_head *head, struct btree_geo *geo, unsigned long opaque,
                     void (*func)(void *elem, unsigned long opaque, unsigned long *key, size_t index,
                                  void *func2),
                     void *func2);
size_t btree_grim_visitor(struct btree_head *head, struct btree_geo *geo, unsigned long opaque,
                          void (*func)(void *elem, unsigned long opaque, unsigned long *key, size_t index,
                                       void *func2),
                          void *func2);

// Visitor adapters: `func2` is the user's function, taking the key unpacked
// as one unsigned long, a u32, a u64 or two u64 words.
void visitorl(void *elem, unsigned long opaque, unsigned long *key, size_t index, void *func2);
void visitor32(void *elem, unsigned long opaque, unsigned long *key, size_t index, void *func2);
void visitor64(void *elem, unsigned long opaque, unsigned long *key, size_t index, void *func2);
void visitor128(void *elem, unsigned long opaque, unsigned long *key, size_t index, void *func2);

// Start-up: creates the node cache (from the initcall table).
int btree_cache_setup(void);
__END_C
