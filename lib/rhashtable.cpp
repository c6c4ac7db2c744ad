// The resizable hash table's tables, writers, resizing and walks.
//
// A resize attaches a new table as future_tbl of the last one (under that
// table's first bucket lock) and moves the entries bucket by bucket: each
// entry goes into the new table before it leaves the old one, and a lookup
// that misses tries future_tbl, so readers never miss an entry that exists.
// Inserts go to the oldest table whose bucket has not been moved yet; while
// a future table exists they take the slow path, which follows the chain
// with the first bucket lock held. Old tables are freed after an RCU-sched
// grace period.
#include <zorva/rhashtable.h>
#include <zorva/slab.h>
#include <zorva/mm.h>
#include <zorva/vmalloc.h>
#include <zorva/gfp.h>
#include <zorva/log2.h>
#include <zorva/bitops.h>
#include <zorva/random.h>
#include <zorva/nodemask.h>
#include <zorva/lockdep.h>
#include <zorva/debug_locks.h>
#include <zorva/sched.h>
#include <zorva/bug.h>
#include <asm/memory.h>

namespace {

constexpr unsigned int HASH_DEFAULT_SIZE = 64;
constexpr unsigned int HASH_MIN_SIZE = 4;
constexpr unsigned int BUCKET_LOCKS_PER_CPU = 32;
// The bucket locks' count is locks_mul times this factor.
constexpr unsigned int BUCKET_LOCKS_CPU_FACTOR = 2;
// Hash bits each nested level resolves: a page of pointers.
constexpr unsigned int NEST_SHIFT = PAGE_SHIFT - 3;

union nested_table {
	union nested_table *table;
	struct rhash_head *bucket;
};

// The empty bucket of a nested page that does not exist yet.
struct rhash_head *const rhnull = RHT_NULLS_MARKER(0);

template <class T> T *load_acquire(T *const *p) { return __atomic_load_n(p, __ATOMIC_ACQUIRE); }
template <class T> void store_release(T **p, T *v) { __atomic_store_n(p, v, __ATOMIC_RELEASE); }

u32 rhashtable_jhash(const void *key, u32 length, u32 seed) { return jhash(key, length, seed); }
u32 rhashtable_jhash2(const void *key, u32 length, u32 seed) { return jhash2((const u32 *)key, length, seed); }

void nested_table_free(union nested_table *ntbl, unsigned int size)
{
	const unsigned int len = 1U << NEST_SHIFT;

	ntbl = load_acquire(&ntbl->table);
	if (!ntbl)
		return;
	if (size > len) {
		size >>= NEST_SHIFT;
		for (unsigned int i = 0; i < len; i++)
			nested_table_free(ntbl + i, size);
	}
	kfree(ntbl);
}

void nested_bucket_table_free(const struct bucket_table *tbl)
{
	unsigned int size = tbl->size >> tbl->nest;
	unsigned int len = 1U << tbl->nest;
	union nested_table *ntbl = (union nested_table *)load_acquire(&tbl->buckets[0]);

	for (unsigned int i = 0; i < len; i++)
		nested_table_free(ntbl + i, size);
	kfree(ntbl);
}

void bucket_table_free(const struct bucket_table *tbl)
{
	if (tbl->nest)
		nested_bucket_table_free(tbl);
	kvfree(tbl->locks);
	kvfree(tbl);
}

void bucket_table_free_rcu(struct rcu_head *head)
{
	bucket_table_free(container_of(head, struct bucket_table, rcu));
}

// The page at *prev, allocated (zeroed, without sleeping) when missing; a
// leaf page's buckets get the markers of their bucket numbers. Two writers
// of different buckets may race for one page: the loser's page goes.
union nested_table *nested_table_alloc(struct rhashtable *ht, union nested_table **prev, unsigned int shifted,
                                       unsigned int nhash)
{
	union nested_table *ntbl = load_acquire(prev);

	if (ntbl)
		return ntbl;
	ntbl = (union nested_table *)kzalloc(PAGE_SIZE, GFP_ATOMIC);
	if (ntbl && shifted) {
		for (unsigned int i = 0; i < PAGE_SIZE / sizeof(ntbl[0].bucket); i++)
			ntbl[i].bucket = RHT_NULLS_MARKER(ht->p.nulls_base + ((i << shifted) | nhash));
	}
	union nested_table *expected = nullptr;
	if (!ntbl || __atomic_compare_exchange_n(prev, &expected, ntbl, false, __ATOMIC_RELEASE, __ATOMIC_ACQUIRE))
		return ntbl;
	kfree(ntbl);
	return expected;
}

struct bucket_table *nested_bucket_table_alloc(struct rhashtable *ht, size_t nbuckets, gfp_t gfp)
{
	if (nbuckets < (1UL << (NEST_SHIFT + 1)))
		return nullptr;
	struct bucket_table *tbl =
		(struct bucket_table *)kzalloc(sizeof(*tbl) + sizeof(tbl->buckets[0]), gfp);
	if (!tbl)
		return nullptr;
	if (!nested_table_alloc(ht, (union nested_table **)tbl->buckets, 0, 0)) {
		kfree(tbl);
		return nullptr;
	}
	tbl->nest = (unsigned int)(ilog2(nbuckets) - 1) % NEST_SHIFT + 1;
	return tbl;
}

int alloc_bucket_locks(struct rhashtable *ht, struct bucket_table *tbl, gfp_t gfp)
{
	static struct lockdep_class_key bucket_lock_key;
	unsigned long size = roundup_pow_of_two(BUCKET_LOCKS_CPU_FACTOR * (unsigned long)ht->p.locks_mul);

	size = min(size, (unsigned long)(tbl->size >> 1));
	if (tbl->nest)
		size = min(size, 1UL << tbl->nest);
	size = max(size, 1UL);
	if (gfp == GFP_KERNEL)
		tbl->locks = (spinlock_t *)kvmalloc_node(size * sizeof(spinlock_t), gfp, NUMA_NO_NODE);
	else
		tbl->locks = (spinlock_t *)kmalloc(size * sizeof(spinlock_t), gfp);
	if (!tbl->locks)
		return -ENOMEM;
	for (unsigned long i = 0; i < size; i++)
		__raw_spin_lock_init(&tbl->locks[i].rlock, "&tbl->locks[i]", &bucket_lock_key);
	tbl->locks_mask = (unsigned int)size - 1;
	return 0;
}

struct bucket_table *bucket_table_alloc(struct rhashtable *ht, size_t nbuckets, gfp_t gfp)
{
	struct bucket_table *tbl = nullptr;
	size_t size = sizeof(*tbl) + nbuckets * sizeof(tbl->buckets[0]);

	if (gfp != GFP_KERNEL)
		tbl = (struct bucket_table *)kzalloc(size, gfp | __GFP_NOWARN | __GFP_NORETRY);
	else
		tbl = (struct bucket_table *)kvmalloc_node(size, gfp | __GFP_ZERO, NUMA_NO_NODE);
	size_t flat = nbuckets;
	if (!tbl && gfp != GFP_KERNEL) {
		tbl = nested_bucket_table_alloc(ht, nbuckets, gfp);
		flat = 0;
	}
	if (!tbl)
		return nullptr;
	tbl->size = (unsigned int)nbuckets;
	if (alloc_bucket_locks(ht, tbl, gfp) < 0) {
		bucket_table_free(tbl);
		return nullptr;
	}
	INIT_LIST_HEAD(&tbl->walkers);
	// A fresh seed per table: a rehash of the same size breaks up chains
	// that bad luck or an attacker made long.
	u32 rnd = prandom_u32();
	get_random_bytes(&rnd, sizeof(rnd));
	tbl->hash_rnd = rnd;
	for (size_t i = 0; i < flat; i++)
		tbl->buckets[i] = RHT_NULLS_MARKER(ht->p.nulls_base + i);
	return tbl;
}

struct bucket_table *rhashtable_last_table(struct bucket_table *tbl)
{
	struct bucket_table *next;

	while ((next = load_acquire(&tbl->future_tbl)))
		tbl = next;
	return tbl;
}

// Under the table's first bucket lock: -EEXIST when it has a future table
// already.
int rhashtable_rehash_attach(struct bucket_table *old_tbl, struct bucket_table *new_tbl)
{
	spin_lock_bh(old_tbl->locks);
	if (old_tbl->future_tbl) {
		spin_unlock_bh(old_tbl->locks);
		return -EEXIST;
	}
	store_release(&old_tbl->future_tbl, new_tbl);
	spin_unlock_bh(old_tbl->locks);
	return 0;
}

// Moves the last entry of a chain of the current table into the future
// table (the old bucket's lock held): 0 moved, -ENOENT chain empty,
// -EAGAIN the future table is nested (the next resize flattens it).
int rhashtable_rehash_one(struct rhashtable *ht, unsigned int old_hash)
{
	struct bucket_table *old_tbl = ht->tbl;
	struct bucket_table *new_tbl = rhashtable_last_table(load_acquire(&old_tbl->future_tbl));
	struct rhash_head **pprev = rht_bucket(old_tbl, old_hash);
	struct rhash_head *entry = nullptr, *next = nullptr;

	if (new_tbl->nest)
		return -EAGAIN;
	for (struct rhash_head *he = *pprev; !rht_is_a_nulls(he); he = he->next) {
		entry = he;
		next = he->next;
		if (rht_is_a_nulls(next))
			break;
		pprev = &he->next;
	}
	if (!entry)
		return -ENOENT;
	unsigned int new_hash = rht_head_hashfn(ht, new_tbl, entry);
	spinlock_t *new_bucket_lock = rht_bucket_lock(new_tbl, new_hash);
	spin_lock_nested(new_bucket_lock, SINGLE_DEPTH_NESTING);
	entry->next = new_tbl->buckets[new_hash];
	store_release(&new_tbl->buckets[new_hash], entry);
	spin_unlock(new_bucket_lock);
	store_release(pprev, next);
	return 0;
}

int rhashtable_rehash_chain(struct rhashtable *ht, unsigned int old_hash)
{
	struct bucket_table *old_tbl = ht->tbl;
	spinlock_t *old_bucket_lock = rht_bucket_lock(old_tbl, old_hash);
	int err;

	spin_lock_bh(old_bucket_lock);
	while (!(err = rhashtable_rehash_one(ht, old_hash)))
		;
	if (err == -ENOENT) {
		old_tbl->rehash++;
		err = 0;
	}
	spin_unlock_bh(old_bucket_lock);
	return err;
}

int rhashtable_rehash_table(struct rhashtable *ht)
{
	struct bucket_table *old_tbl = ht->tbl;
	struct bucket_table *new_tbl = load_acquire(&old_tbl->future_tbl);

	if (!new_tbl)
		return 0;
	for (unsigned int old_hash = 0; old_hash < old_tbl->size; old_hash++) {
		int err = rhashtable_rehash_chain(ht, old_hash);
		if (err)
			return err;
	}
	store_release(&ht->tbl, new_tbl);
	spin_lock(&ht->lock);
	struct rhashtable_walker *walker;
	list_for_each_entry(walker, &old_tbl->walkers, list)
		walker->tbl = nullptr;
	spin_unlock(&ht->lock);
	// Readers may still be in the old table.
	call_rcu_sched(&old_tbl->rcu, bucket_table_free_rcu);
	return load_acquire(&new_tbl->future_tbl) ? -EAGAIN : 0;
}

int rhashtable_rehash_alloc(struct rhashtable *ht, struct bucket_table *old_tbl, unsigned int size)
{
	BUG_ON(!lockdep_rht_mutex_is_held(ht));
	struct bucket_table *new_tbl = bucket_table_alloc(ht, size, GFP_KERNEL);
	if (!new_tbl)
		return -ENOMEM;
	int err = rhashtable_rehash_attach(old_tbl, new_tbl);
	if (err)
		bucket_table_free(new_tbl);
	return err;
}

int rhashtable_shrink(struct rhashtable *ht)
{
	struct bucket_table *old_tbl = ht->tbl;
	unsigned int nelems = (unsigned int)atomic_read(&ht->nelems);
	unsigned int size = nelems ? (unsigned int)roundup_pow_of_two(nelems * 3 / 2) : 0;

	if (size < ht->p.min_size)
		size = ht->p.min_size;
	if (old_tbl->size <= size)
		return 0;
	if (load_acquire(&old_tbl->future_tbl))
		return -EEXIST;
	return rhashtable_rehash_alloc(ht, old_tbl, size);
}

void rht_deferred_worker(struct work_item *work)
{
	struct rhashtable *ht = container_of(work, struct rhashtable, run_work);
	int err = 0;

	mutex_lock(&ht->mutex);
	struct bucket_table *tbl = rhashtable_last_table(ht->tbl);
	if (rht_grow_above_75(ht, tbl))
		err = rhashtable_rehash_alloc(ht, tbl, tbl->size * 2);
	else if (ht->p.automatic_shrinking && rht_shrink_below_30(ht, tbl))
		err = rhashtable_shrink(ht);
	else if (tbl->nest)
		err = rhashtable_rehash_alloc(ht, tbl, tbl->size);
	if (!err || err == -EEXIST) {
		int nerr = rhashtable_rehash_table(ht);
		err = err ? err : nerr;
	}
	mutex_unlock(&ht->mutex);
	if (err)
		schedule_work(&ht->run_work);
}

// An immediate rehash from the insert path (RCU read section): -EAGAIN to
// retry, -EBUSY, or -ENOMEM.
int rhashtable_insert_rehash(struct rhashtable *ht, struct bucket_table *tbl)
{
	struct bucket_table *old_tbl = load_acquire(&ht->tbl);
	unsigned int size = tbl->size;
	int err = -EBUSY;

	if (rht_grow_above_75(ht, tbl))
		size *= 2;
	else if (old_tbl != tbl)
		goto fail; // one rehash at a time
	{
		err = -ENOMEM;
		struct bucket_table *new_tbl = bucket_table_alloc(ht, size, GFP_ATOMIC);
		if (!new_tbl)
			goto fail;
		if (rhashtable_rehash_attach(tbl, new_tbl))
			bucket_table_free(new_tbl);
		else
			schedule_work(&ht->run_work);
		return -EAGAIN;
	}
fail:
	// Someone else's rehash: the insert is retried there.
	if (load_acquire(&tbl->future_tbl))
		return -EAGAIN;
	if (err == -ENOMEM)
		schedule_work(&ht->run_work);
	return err;
}

// Looks the key up in one bucket (its lock held): the object there (plain
// tables), null after linking obj into the key's list (rhltable),
// -EAGAIN past the chain limit, else -ENOENT.
void *rhashtable_lookup_one(struct rhashtable *ht, struct bucket_table *tbl, unsigned int hash, const void *key,
                            struct rhash_head *obj)
{
	struct rhashtable_compare_arg arg = {ht, key};
	struct rhash_head **pprev = rht_bucket(tbl, hash);
	int elasticity = RHT_ELASTICITY;

	for (struct rhash_head *head = *pprev; !rht_is_a_nulls(head); pprev = &head->next, head = head->next) {
		elasticity--;
		if (!key || rhashtable_compare(&arg, rht_obj(ht, head)))
			continue;
		if (!ht->rhlist)
			return rht_obj(ht, head);
		// The new object takes the key's place in the chain, heading its
		// list.
		struct rhlist_head *list = container_of(obj, struct rhlist_head, rhead);
		struct rhlist_head *plist = container_of(head, struct rhlist_head, rhead);
		list->next = plist;
		list->rhead.next = head->next;
		store_release(pprev, obj);
		return nullptr;
	}
	return ERR_PTR(elasticity <= 0 ? -EAGAIN : -ENOENT);
}

// Inserts after a lookup (bucket lock held). Null inserted; the next table
// to continue in; ERR_PTR(-EEXIST) when `data` is the result; an error.
struct bucket_table *rhashtable_insert_one(struct rhashtable *ht, struct bucket_table *tbl, unsigned int hash,
                                           struct rhash_head *obj, void *data)
{
	if (!IS_ERR_OR_NULL(data))
		return (struct bucket_table *)ERR_PTR(-EEXIST);
	if (PTR_ERR(data) != -EAGAIN && PTR_ERR(data) != -ENOENT)
		return (struct bucket_table *)data;
	struct bucket_table *new_tbl = load_acquire(&tbl->future_tbl);
	if (new_tbl)
		return new_tbl;
	if (PTR_ERR(data) != -ENOENT)
		return (struct bucket_table *)data;
	if (unlikely(rht_grow_above_max(ht, tbl)))
		return (struct bucket_table *)ERR_PTR(-E2BIG);
	if (unlikely(rht_grow_above_100(ht, tbl)))
		return (struct bucket_table *)ERR_PTR(-EAGAIN);
	struct rhash_head **pprev = rht_bucket_insert(ht, tbl, hash);
	if (!pprev)
		return (struct bucket_table *)ERR_PTR(-ENOMEM);
	obj->next = *pprev;
	if (ht->rhlist)
		container_of(obj, struct rhlist_head, rhead)->next = nullptr;
	store_release(pprev, obj);
	atomic_inc(&ht->nelems);
	if (rht_grow_above_75(ht, tbl))
		schedule_work(&ht->run_work);
	return nullptr;
}

// One try of the slow insert (RCU read section).
__no_lock_analysis void *rhashtable_try_insert(struct rhashtable *ht, const void *key, struct rhash_head *obj)
{
	struct bucket_table *tbl = load_acquire(&ht->tbl);
	unsigned int hash;
	spinlock_t *lock;

	// The oldest table whose bucket for obj has not been moved yet.
	for (;;) {
		hash = rht_head_hashfn(ht, tbl, obj);
		lock = rht_bucket_lock(tbl, hash);
		spin_lock_bh(lock);
		if (tbl->rehash <= hash)
			break;
		spin_unlock_bh(lock);
		tbl = load_acquire(&tbl->future_tbl);
	}
	void *data = rhashtable_lookup_one(ht, tbl, hash, key, obj);
	struct bucket_table *new_tbl = rhashtable_insert_one(ht, tbl, hash, obj, data);
	if (PTR_ERR(new_tbl) != -EEXIST)
		data = new_tbl;
	// Continued in the next tables with the first bucket lock held.
	while (!IS_ERR_OR_NULL(new_tbl)) {
		tbl = new_tbl;
		hash = rht_head_hashfn(ht, tbl, obj);
		spin_lock_nested(rht_bucket_lock(tbl, hash), SINGLE_DEPTH_NESTING);
		data = rhashtable_lookup_one(ht, tbl, hash, key, obj);
		new_tbl = rhashtable_insert_one(ht, tbl, hash, obj, data);
		if (PTR_ERR(new_tbl) != -EEXIST)
			data = new_tbl;
		spin_unlock(rht_bucket_lock(tbl, hash));
	}
	spin_unlock_bh(lock);
	if (PTR_ERR(data) == -EAGAIN)
		data = ERR_PTR(rhashtable_insert_rehash(ht, tbl));
	return data;
}

// Removes obj from one table: 1 removed (a chain entry fewer), 0 removed
// from or promoted within a key's list, -ENOENT not there.
__no_lock_analysis int remove_one(struct rhashtable *ht, struct bucket_table *tbl, struct rhash_head *obj,
                                  bool rhlist)
{
	unsigned int hash = rht_head_hashfn(ht, tbl, obj);
	spinlock_t *lock = rht_bucket_lock(tbl, hash);
	int err = -ENOENT;

	spin_lock_bh(lock);
	struct rhash_head **pprev = rht_bucket(tbl, hash);
	for (struct rhash_head *he = *pprev; !rht_is_a_nulls(he); he = he->next) {
		struct rhlist_head *list = container_of(he, struct rhlist_head, rhead);

		if (he != obj) {
			pprev = &he->next;
			if (!rhlist)
				continue;
			// A member of this key's list other than its head.
			struct rhlist_head **lpprev;
			do {
				lpprev = &list->next;
				list = list->next;
			} while (list && obj != &list->rhead);
			if (!list)
				continue;
			store_release(lpprev, list->next);
			err = 0;
			break;
		}
		struct rhash_head *next = obj->next;
		err = 1;
		if (rhlist && list->next) {
			// The next list member takes the chain place.
			list = list->next;
			list->rhead.next = next;
			next = &list->rhead;
			err = 0;
		}
		store_release(pprev, next);
		break;
	}
	spin_unlock_bh(lock);
	if (err > 0) {
		atomic_dec(&ht->nelems);
		if (unlikely(ht->p.automatic_shrinking && rht_shrink_below_30(ht, tbl)))
			schedule_work(&ht->run_work);
		err = 0;
	}
	return err;
}

void rhashtable_free_one(struct rhashtable *ht, struct rhash_head *obj, void (*free_fn)(void *ptr, void *arg),
                         void *arg)
{
	if (!ht->rhlist) {
		free_fn(rht_obj(ht, obj), arg);
		return;
	}
	struct rhlist_head *list = container_of(obj, struct rhlist_head, rhead);
	do {
		obj = &list->rhead;
		list = list->next;
		free_fn(rht_obj(ht, obj), arg);
	} while (list);
}

} // namespace

extern "C" {

// Whether this task holds the table's mutex (always true while lock
// debugging is off).
int lockdep_rht_mutex_is_held(struct rhashtable *ht)
{
	return debug_locks ? lockdep_is_held(&ht->mutex) : 1;
}

int lockdep_rht_bucket_is_held(const struct bucket_table *tbl, u32 hash)
{
	return debug_locks ? lockdep_is_held(rht_bucket_lock(tbl, hash)) : 1;
}

struct rhash_head **rht_bucket_nested(const struct bucket_table *tbl, unsigned int hash)
{
	unsigned int index = hash & ((1U << tbl->nest) - 1);
	unsigned int size = tbl->size >> tbl->nest;
	unsigned int subhash = hash >> tbl->nest;
	union nested_table *ntbl = (union nested_table *)load_acquire(&tbl->buckets[0]);

	ntbl = load_acquire(&ntbl[index].table);
	while (ntbl && size > (1U << NEST_SHIFT)) {
		index = subhash & ((1U << NEST_SHIFT) - 1);
		ntbl = load_acquire(&ntbl[index].table);
		size >>= NEST_SHIFT;
		subhash >>= NEST_SHIFT;
	}
	if (!ntbl)
		return (struct rhash_head **)&rhnull;
	return &ntbl[subhash].bucket;
}

struct rhash_head **rht_bucket_nested_insert(struct rhashtable *ht, struct bucket_table *tbl, unsigned int hash)
{
	unsigned int index = hash & ((1U << tbl->nest) - 1);
	unsigned int size = tbl->size >> tbl->nest;
	union nested_table *ntbl = (union nested_table *)load_acquire(&tbl->buckets[0]);
	unsigned int nhash = index;
	unsigned int shifted = tbl->nest;

	hash >>= tbl->nest;
	ntbl = nested_table_alloc(ht, &ntbl[index].table, size <= (1U << NEST_SHIFT) ? shifted : 0, nhash);
	while (ntbl && size > (1U << NEST_SHIFT)) {
		index = hash & ((1U << NEST_SHIFT) - 1);
		size >>= NEST_SHIFT;
		hash >>= NEST_SHIFT;
		nhash |= index << shifted;
		shifted += NEST_SHIFT;
		ntbl = nested_table_alloc(ht, &ntbl[index].table, size <= (1U << NEST_SHIFT) ? shifted : 0, nhash);
	}
	if (!ntbl)
		return nullptr;
	return &ntbl[hash].bucket;
}

__no_lock_analysis void *__rhashtable_insert_fast(struct rhashtable *ht, const void *key, struct rhash_head *obj)
{
	struct rhashtable_compare_arg arg = {ht, key};
	void *data;

	rcu_read_lock();
	struct bucket_table *tbl = load_acquire(&ht->tbl);
	unsigned int hash = rht_head_hashfn(ht, tbl, obj);
	spinlock_t *lock = rht_bucket_lock(tbl, hash);
	spin_lock_bh(lock);

	if (unlikely(load_acquire(&tbl->future_tbl)))
		goto slow_path;
	{
		int elasticity = RHT_ELASTICITY;
		struct rhash_head **pprev = rht_bucket_insert(ht, tbl, hash);
		data = ERR_PTR(-ENOMEM);
		if (!pprev)
			goto out;
		for (struct rhash_head *head = *pprev; !rht_is_a_nulls(head);
		     pprev = &head->next, head = head->next) {
			elasticity--;
			if (!key || rhashtable_compare(&arg, rht_obj(ht, head)))
				continue;
			data = rht_obj(ht, head);
			if (!ht->rhlist)
				goto out;
			struct rhlist_head *list = container_of(obj, struct rhlist_head, rhead);
			struct rhlist_head *plist = container_of(head, struct rhlist_head, rhead);
			list->next = plist;
			list->rhead.next = head->next;
			store_release(pprev, obj);
			data = nullptr;
			goto out;
		}
		if (elasticity <= 0)
			goto slow_path;
		data = ERR_PTR(-E2BIG);
		if (unlikely(rht_grow_above_max(ht, tbl)))
			goto out;
		if (unlikely(rht_grow_above_100(ht, tbl)))
			goto slow_path;
		obj->next = *pprev;
		if (ht->rhlist)
			container_of(obj, struct rhlist_head, rhead)->next = nullptr;
		store_release(pprev, obj);
		atomic_inc(&ht->nelems);
		if (rht_grow_above_75(ht, tbl))
			schedule_work(&ht->run_work);
		data = nullptr;
	}
out:
	spin_unlock_bh(lock);
	rcu_read_unlock();
	return data;

slow_path:
	spin_unlock_bh(lock);
	rcu_read_unlock();
	return rhashtable_insert_slow(ht, key, obj);
}

int __rhashtable_remove_fast(struct rhashtable *ht, struct rhash_head *obj, bool rhlist)
{
	int err;

	rcu_read_lock();
	struct bucket_table *tbl = load_acquire(&ht->tbl);
	// The bucket lock of a table taken and dropped: a future table not seen
	// yet means the entry is still in this one, if anywhere.
	while ((err = remove_one(ht, tbl, obj, rhlist)) && (tbl = load_acquire(&tbl->future_tbl)))
		;
	rcu_read_unlock();
	return err;
}

void *rhashtable_insert_slow(struct rhashtable *ht, const void *key, struct rhash_head *obj)
{
	void *data;

	do {
		rcu_read_lock();
		data = rhashtable_try_insert(ht, key, obj);
		rcu_read_unlock();
	} while (PTR_ERR(data) == -EAGAIN);
	return data;
}

int rhashtable_init(struct rhashtable *ht, const struct rhashtable_params *params)
{
	size_t size = HASH_DEFAULT_SIZE;

	if ((!params->key_len && !params->obj_hashfn) || (params->obj_hashfn && !params->obj_cmpfn))
		return -EINVAL;
	if (params->nulls_base && params->nulls_base < (1U << RHT_BASE_SHIFT))
		return -EINVAL;

	memset((void *)ht, 0, sizeof(*ht));
	mutex_init(&ht->mutex);
	spin_lock_init(&ht->lock);
	ht->p = *params;
	if (params->min_size)
		ht->p.min_size = (u16)roundup_pow_of_two(params->min_size);
	// At most 2^31 elements, so that nelems cannot overflow.
	ht->max_elems = 1U << 31;
	if (params->max_size) {
		ht->p.max_size = (unsigned int)rounddown_pow_of_two(params->max_size);
		if (ht->p.max_size < ht->max_elems / 2)
			ht->max_elems = ht->p.max_size * 2;
	}
	ht->p.min_size = max(ht->p.min_size, (u16)HASH_MIN_SIZE);
	if (params->nelem_hint)
		size = max(roundup_pow_of_two(params->nelem_hint * 4UL / 3), (unsigned long)ht->p.min_size);
	ht->p.locks_mul = params->locks_mul ? (u8)roundup_pow_of_two(params->locks_mul) : BUCKET_LOCKS_PER_CPU;
	ht->key_len = ht->p.key_len;
	if (!params->hashfn) {
		ht->p.hashfn = rhashtable_jhash;
		if (!(ht->key_len & (sizeof(u32) - 1))) {
			ht->key_len /= sizeof(u32);
			ht->p.hashfn = rhashtable_jhash2;
		}
	}

	struct bucket_table *tbl = bucket_table_alloc(ht, size, GFP_KERNEL);
	if (!tbl)
		return -ENOMEM;
	atomic_set(&ht->nelems, 0);
	store_release(&ht->tbl, tbl);
	INIT_WORK(&ht->run_work, rht_deferred_worker);
	return 0;
}

int rhltable_init(struct rhltable *hlt, const struct rhashtable_params *params)
{
	// Lists carry no nulls base.
	if (params->nulls_base)
		return -EINVAL;
	int err = rhashtable_init(&hlt->ht, params);
	hlt->ht.rhlist = true;
	return err;
}

void rhashtable_walk_enter(struct rhashtable *ht, struct rhashtable_iter *iter)
{
	iter->ht = ht;
	iter->p = nullptr;
	iter->list = nullptr;
	iter->slot = 0;
	iter->skip = 0;
	spin_lock(&ht->lock);
	iter->walker.tbl = ht->tbl;
	list_add(&iter->walker.list, &iter->walker.tbl->walkers);
	spin_unlock(&ht->lock);
}

void rhashtable_walk_exit(struct rhashtable_iter *iter)
{
	spin_lock(&iter->ht->lock);
	if (iter->walker.tbl)
		list_del(&iter->walker.list);
	spin_unlock(&iter->ht->lock);
}

int rhashtable_walk_start(struct rhashtable_iter *iter)
{
	struct rhashtable *ht = iter->ht;

	rcu_read_lock();
	spin_lock(&ht->lock);
	if (iter->walker.tbl)
		list_del(&iter->walker.list);
	spin_unlock(&ht->lock);
	// The table was retired by a resize: the walk goes on in the current
	// one from its first bucket. Entries moved behind the old position
	// would be missed otherwise; this way some are seen twice instead.
	if (!iter->walker.tbl) {
		iter->walker.tbl = load_acquire(&ht->tbl);
		iter->slot = 0;
		iter->skip = 0;
		return -EAGAIN;
	}
	return 0;
}

void *rhashtable_walk_next(struct rhashtable_iter *iter)
{
	struct bucket_table *tbl = iter->walker.tbl;
	struct rhashtable *ht = iter->ht;
	struct rhash_head *p = iter->p;
	struct rhlist_head *list = iter->list;
	bool rhlist = ht->rhlist;

	// After the last object returned: along its key's list first.
	if (p) {
		if (!rhlist || !(list = load_acquire(&list->next))) {
			p = load_acquire(&p->next);
			list = container_of(p, struct rhlist_head, rhead);
		}
		if (!rht_is_a_nulls(p)) {
			iter->skip++;
			iter->p = p;
			iter->list = list;
			return rht_obj(ht, rhlist ? &list->rhead : p);
		}
		iter->skip = 0;
		iter->slot++;
	}

	for (; iter->slot < tbl->size; iter->slot++, iter->skip = 0) {
		unsigned int skip = iter->skip;

		for (p = rht_deref(rht_bucket(tbl, iter->slot)); !rht_is_a_nulls(p); p = rht_deref(&p->next)) {
			if (rhlist) {
				// List members count one by one.
				for (list = container_of(p, struct rhlist_head, rhead); list; list = load_acquire(&list->next)) {
					if (!skip)
						break;
					skip--;
				}
				if (list)
					break;
				continue;
			}
			if (!skip)
				break;
			skip--;
		}
		if (!rht_is_a_nulls(p)) {
			iter->skip++;
			iter->p = p;
			iter->list = list;
			return rht_obj(ht, rhlist ? &list->rhead : p);
		}
	}

	iter->p = nullptr;
	__atomic_thread_fence(__ATOMIC_ACQUIRE);
	iter->walker.tbl = load_acquire(&tbl->future_tbl);
	if (iter->walker.tbl) {
		iter->slot = 0;
		iter->skip = 0;
		return ERR_PTR(-EAGAIN);
	}
	return nullptr;
}

void rhashtable_walk_stop(struct rhashtable_iter *iter)
{
	struct bucket_table *tbl = iter->walker.tbl;

	if (tbl) {
		struct rhashtable *ht = iter->ht;
		spin_lock(&ht->lock);
		// Parked on a table not fully moved yet; else the walk goes on in
		// the current table.
		if (tbl->rehash < tbl->size)
			list_add(&iter->walker.list, &tbl->walkers);
		else
			iter->walker.tbl = nullptr;
		spin_unlock(&ht->lock);
		iter->p = nullptr;
	}
	rcu_read_unlock();
}

void rhashtable_free_and_destroy(struct rhashtable *ht, void (*free_fn)(void *ptr, void *arg), void *arg)
{
	cancel_work_sync(&ht->run_work);
	mutex_lock(&ht->mutex);
	// Every table of the chain: a resize cancelled half way leaves objects
	// in the future table too.
	struct bucket_table *tbl = ht->tbl;
	while (tbl) {
		if (free_fn) {
			for (unsigned int i = 0; i < tbl->size; i++) {
				struct rhash_head *pos = *rht_bucket(tbl, i);
				while (!rht_is_a_nulls(pos)) {
					struct rhash_head *next = pos->next;
					rhashtable_free_one(ht, pos, free_fn, arg);
					pos = next;
				}
			}
		}
		struct bucket_table *next = tbl->future_tbl;
		bucket_table_free(tbl);
		tbl = next;
	}
	ht->tbl = nullptr;
	mutex_unlock(&ht->mutex);
}

void rhashtable_destroy(struct rhashtable *ht) { rhashtable_free_and_destroy(ht, nullptr, nullptr); }

} // extern "C"
