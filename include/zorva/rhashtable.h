// The resizable hash table: objects embed a one-pointer link; lookups run
// under RCU without locks; writers lock one bucket through a small array of
// bucket spinlocks (bottom halves disabled); the table grows and shrinks in
// the background on a work item that moves entries one at a time into a new
// bucket table while readers go on (a lookup that misses in one table tries
// the next). rhltable keeps several objects with one key on a per-key list.
// A bucket array that cannot be had in one piece without sleeping is built
// from page-sized nested tables.
//
// A chain ends with a "nulls" marker rather than a null pointer: an odd
// value ((nulls_base + bucket number) << 1) | 1.
#pragma once

#include <zorva/types.h>
#include <zorva/compiler.h>
#include <zorva/kernel.h>
#include <zorva/list.h>
#include <zorva/spinlock.h>
#include <zorva/mutex.h>
#include <zorva/workqueue.h>
#include <zorva/rcupdate.h>
#include <zorva/atomic.h>
#include <zorva/string.h>
#include <zorva/err.h>
#include <zorva/errno.h>
#include <zorva/jhash.h>
#include <zorva/bottom_half.h>

struct rhash_head {
	struct rhash_head *next;
};

struct rhlist_head {
	struct rhash_head rhead;
	struct rhlist_head *next;
};

struct bucket_table {
	unsigned int size;
	unsigned int nest;      // 0 flat, else hash bits the top nested level resolves
	unsigned int rehash;    // buckets already moved to future_tbl
	u32 hash_rnd;
	unsigned int locks_mask;
	spinlock_t *locks;
	struct list_head walkers;
	struct rcu_head rcu;
	struct bucket_table *future_tbl;
	struct rhash_head *buckets[] __aligned(64);
};

struct rhashtable;

struct rhashtable_compare_arg {
	struct rhashtable *ht;
	const void *key;
};

typedef u32 (*rht_hashfn_t)(const void *data, u32 len, u32 seed);
typedef u32 (*rht_obj_hashfn_t)(const void *data, u32 len, u32 seed);
typedef int (*rht_obj_cmpfn_t)(struct rhashtable_compare_arg *arg, const void *obj);

struct rhashtable_params {
	u16 nelem_hint;
	u16 key_len;
	u16 key_offset;
	u16 head_offset;
	unsigned int max_size;
	u16 min_size;
	bool automatic_shrinking;
	u8 locks_mul;
	u32 nulls_base;
	rht_hashfn_t hashfn;
	rht_obj_hashfn_t obj_hashfn;
	rht_obj_cmpfn_t obj_cmpfn;
};

struct rhashtable {
	struct bucket_table *tbl;
	atomic_t nelems;
	unsigned int key_len;   // bytes, or 32-bit words for the word-wise hash
	struct rhashtable_params p;
	unsigned int max_elems;
	bool rhlist;
	struct work_item run_work;
	struct mutex mutex;
	spinlock_t lock;        // walker registration
};

struct rhltable {
	struct rhashtable ht;
};

struct rhashtable_walker {
	struct list_head list;
	struct bucket_table *tbl;
};

struct rhashtable_iter {
	struct rhashtable *ht;
	struct rhash_head *p;
	struct rhlist_head *list;
	struct rhashtable_walker walker;
	unsigned int slot;
	unsigned int skip;
};

#define RHT_BASE_SHIFT 27
#define RHT_HASH_RESERVED_SPACE 5
#define RHT_ELASTICITY 16U

#define NULLS_MARKER(value) (1UL | (((unsigned long)(value)) << 1))
#define RHT_NULLS_MARKER(value) ((struct rhash_head *)NULLS_MARKER(value))

static inline bool rht_is_a_nulls(const struct rhash_head *ptr) { return (unsigned long)ptr & 1; }
static inline unsigned long rht_get_nulls_value(const struct rhash_head *ptr) { return (unsigned long)ptr >> 1; }

static inline void *rht_obj(const struct rhashtable *ht, const struct rhash_head *he)
{
	return (char *)he - ht->p.head_offset;
}

static inline unsigned int rht_bucket_index(const struct bucket_table *tbl, unsigned int hash)
{
	return (hash >> RHT_HASH_RESERVED_SPACE) & (tbl->size - 1);
}

// Thresholds of the table in question (size = its bucket count).
static inline bool rht_may_grow(const struct rhashtable *ht, const struct bucket_table *tbl)
{
	return !ht->p.max_size || tbl->size < ht->p.max_size;
}
static inline bool rht_grow_above_75(const struct rhashtable *ht, const struct bucket_table *tbl)
{
	return (unsigned int)atomic_read(&ht->nelems) > (tbl->size / 4 * 3) && rht_may_grow(ht, tbl);
}
static inline bool rht_shrink_below_30(const struct rhashtable *ht, const struct bucket_table *tbl)
{
	return (unsigned int)atomic_read(&ht->nelems) < (tbl->size * 3 / 10) && tbl->size > ht->p.min_size;
}
static inline bool rht_grow_above_100(const struct rhashtable *ht, const struct bucket_table *tbl)
{
	return (unsigned int)atomic_read(&ht->nelems) > tbl->size && rht_may_grow(ht, tbl);
}
static inline bool rht_grow_above_max(const struct rhashtable *ht, const struct bucket_table *tbl)
{
	return (unsigned int)atomic_read(&ht->nelems) >= ht->max_elems;
}

__BEGIN_C
int rhashtable_init(struct rhashtable *ht, const struct rhashtable_params *params);
int rhltable_init(struct rhltable *hlt, const struct rhashtable_params *params);
// Null (inserted), the object already there under that key (plain tables),
// or an error pointer: -E2BIG (full), -ENOMEM, -EBUSY.
void *rhashtable_insert_slow(struct rhashtable *ht, const void *key, struct rhash_head *obj);
void rhashtable_walk_enter(struct rhashtable *ht, struct rhashtable_iter *iter);
void rhashtable_walk_exit(struct rhashtable_iter *iter);
int rhashtable_walk_start(struct rhashtable_iter *iter);
void *rhashtable_walk_next(struct rhashtable_iter *iter);
void rhashtable_walk_stop(struct rhashtable_iter *iter);
void rhashtable_free_and_destroy(struct rhashtable *ht, void (*free_fn)(void *ptr, void *arg), void *arg);
void rhashtable_destroy(struct rhashtable *ht);
struct rhash_head **rht_bucket_nested(const struct bucket_table *tbl, unsigned int hash);
struct rhash_head **rht_bucket_nested_insert(struct rhashtable *ht, struct bucket_table *tbl, unsigned int hash);
// The lock-validator tests of the table's mutex and of a bucket's lock
// (true while lock debugging is off).
int lockdep_rht_mutex_is_held(struct rhashtable *ht);
int lockdep_rht_bucket_is_held(const struct bucket_table *tbl, u32 hash);
__END_C

// ---- Buckets and hashes -------------------------------------------------------------

static inline struct rhash_head **rht_bucket(const struct bucket_table *tbl, unsigned int hash)
{
	return unlikely(tbl->nest) ? rht_bucket_nested(tbl, hash) : (struct rhash_head **)&tbl->buckets[hash];
}

static inline struct rhash_head **rht_bucket_insert(struct rhashtable *ht, struct bucket_table *tbl,
                                                    unsigned int hash)
{
	return unlikely(tbl->nest) ? rht_bucket_nested_insert(ht, tbl, hash) : &tbl->buckets[hash];
}

static inline spinlock_t *rht_bucket_lock(const struct bucket_table *tbl, unsigned int hash)
{
	return &tbl->locks[hash & tbl->locks_mask];
}

static inline unsigned int rht_key_hashfn(const struct rhashtable *ht, const struct bucket_table *tbl,
                                          const void *key)
{
	return rht_bucket_index(tbl, ht->p.hashfn(key, ht->key_len, tbl->hash_rnd));
}

static inline unsigned int rht_head_hashfn(const struct rhashtable *ht, const struct bucket_table *tbl,
                                           const struct rhash_head *he)
{
	const char *obj = (const char *)rht_obj(ht, he);

	if (ht->p.obj_hashfn)
		return rht_bucket_index(tbl, ht->p.obj_hashfn(obj, ht->p.key_len, tbl->hash_rnd));
	return rht_key_hashfn(ht, tbl, obj + ht->p.key_offset);
}

// 0 when the object's key equals `key`.
static inline int rhashtable_compare(struct rhashtable_compare_arg *arg, const void *obj)
{
	struct rhashtable *ht = arg->ht;

	if (ht->p.obj_cmpfn)
		return ht->p.obj_cmpfn(arg, obj);
	return memcmp((const char *)obj + ht->p.key_offset, arg->key, ht->p.key_len);
}

static inline struct rhash_head *rht_deref(struct rhash_head *const *p)
{
	return __atomic_load_n(p, __ATOMIC_ACQUIRE);
}

// ---- Lookup (caller inside an RCU read section) --------------------------------------

static inline struct rhash_head *__rhashtable_lookup(struct rhashtable *ht, const void *key)
{
	struct rhashtable_compare_arg arg = {ht, key};
	struct bucket_table *tbl = __atomic_load_n(&ht->tbl, __ATOMIC_ACQUIRE);

	do {
		unsigned int hash = rht_key_hashfn(ht, tbl, key);
		for (struct rhash_head *he = rht_deref(rht_bucket(tbl, hash)); !rht_is_a_nulls(he);
		     he = rht_deref(&he->next)) {
			if (!rhashtable_compare(&arg, rht_obj(ht, he)))
				return he;
		}
		// A resize may have moved the entry on to the next table.
		__atomic_thread_fence(__ATOMIC_ACQUIRE);
		tbl = __atomic_load_n(&tbl->future_tbl, __ATOMIC_ACQUIRE);
	} while (tbl);
	return nullptr;
}

static inline void *rhashtable_lookup(struct rhashtable *ht, const void *key)
{
	struct rhash_head *he = __rhashtable_lookup(ht, key);
	return he ? rht_obj(ht, he) : nullptr;
}

static inline void *rhashtable_lookup_fast(struct rhashtable *ht, const void *key)
{
	rcu_read_lock();
	void *obj = rhashtable_lookup(ht, key);
	rcu_read_unlock();
	return obj;
}

// The first object of a key's list (caller inside an RCU read section).
static inline struct rhlist_head *rhltable_lookup(struct rhltable *hlt, const void *key)
{
	struct rhash_head *he = __rhashtable_lookup(&hlt->ht, key);
	return he ? container_of(he, struct rhlist_head, rhead) : nullptr;
}

// ---- Insert and remove ------------------------------------------------------------

__BEGIN_C
// The fast insert: null, the object already there (plain tables, with a
// key), or an error pointer.
void *__rhashtable_insert_fast(struct rhashtable *ht, const void *key, struct rhash_head *obj);
int __rhashtable_remove_fast(struct rhashtable *ht, struct rhash_head *obj, bool rhlist);
__END_C

static inline int rhashtable_insert_fast(struct rhashtable *ht, struct rhash_head *obj)
{
	void *ret = __rhashtable_insert_fast(ht, nullptr, obj);
	return IS_ERR(ret) ? (int)PTR_ERR(ret) : 0;
}

// Inserts unless the key is present: -EEXIST then.
static inline int rhashtable_lookup_insert_fast(struct rhashtable *ht, struct rhash_head *obj)
{
	const char *key = (const char *)rht_obj(ht, obj) + ht->p.key_offset;
	void *ret = __rhashtable_insert_fast(ht, key, obj);
	if (IS_ERR(ret))
		return (int)PTR_ERR(ret);
	return ret ? -EEXIST : 0;
}

static inline int rhltable_insert(struct rhltable *hlt, struct rhlist_head *list)
{
	const char *key = (const char *)rht_obj(&hlt->ht, &list->rhead) + hlt->ht.p.key_offset;
	void *ret = __rhashtable_insert_fast(&hlt->ht, key, &list->rhead);
	return IS_ERR(ret) ? (int)PTR_ERR(ret) : 0;
}

// 0, or -ENOENT when the object is in no table.
static inline int rhashtable_remove_fast(struct rhashtable *ht, struct rhash_head *obj)
{
	return __rhashtable_remove_fast(ht, obj, false);
}

static inline int rhltable_remove(struct rhltable *hlt, struct rhlist_head *list)
{
	return __rhashtable_remove_fast(&hlt->ht, &list->rhead, true);
}
