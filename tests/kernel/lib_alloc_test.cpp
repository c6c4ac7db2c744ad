// The library's structures that allocate, run in the kernel on the real
// allocators (the host tests cover their logic with stand-ins): the radix
// tree and IDR/IDA against small models, B+ trees, the associative array,
// FIFOs, scalable bitmap queues, flexible proportions and allocated CPU
// masks.
#include "ktest.h"
#include <zorva/assoc_array.h>
#include <zorva/btree.h>
#include <zorva/cpumask.h>
#include <zorva/err.h>
#include <zorva/errno.h>
#include <zorva/flex_proportions.h>
#include <zorva/gfp.h>
#include <zorva/idr.h>
#include <zorva/kfifo.h>
#include <zorva/memblock.h>
#include <zorva/radix-tree.h>
#include <zorva/sbitmap.h>
#include <zorva/sched.h>
#include <zorva/slab.h>
#include <zorva/string.h>

namespace {

// A small random generator (xorshift), so that runs repeat.
struct rng {
	u64 s;
	explicit rng(u64 seed) : s(seed) {}
	u64 next()
	{
		s ^= s << 13;
		s ^= s >> 7;
		s ^= s << 17;
		return s;
	}
	unsigned below(unsigned n) { return (unsigned)(next() % n); }
};

void *item(unsigned long index) { return (void *)(((index * 0x9E3779B97F4A7C15UL) | 4) & ~3UL); }

} // namespace

// ---- Radix tree --------------------------------------------------------------

namespace {

constexpr int kIndices = 96;

// Candidate indices: dense near 0, scattered over the whole range, and at
// the top.
unsigned long candidate(int i)
{
	if (i < 32)
		return (unsigned long)i;
	if (i < 64)
		return (1UL << (i - 32 + 20)) + (unsigned long)i * 977;
	return ~0UL - (unsigned long)(i - 64);
}

} // namespace

static void radix_tree_matches_a_model(struct ktest *t)
{
	static RADIX_TREE(root, GFP_KERNEL);
	bool present[kIndices] = {};
	bool tagged[RADIX_TREE_MAX_TAGS][kIndices] = {};
	rng r(7);

	for (int op = 0; op < 3000; op++) {
		int i = (int)r.below(kIndices);
		unsigned long index = candidate(i);
		switch (r.below(5)) {
		case 0:
		case 1: {
			int ret = radix_tree_insert(&root, index, item(index));
			KT_EXPECT_EQ(t, ret, present[i] ? -EEXIST : 0);
			present[i] = true;
			break;
		}
		case 2:
			KT_EXPECT(t, radix_tree_delete(&root, index) == (present[i] ? item(index) : nullptr));
			present[i] = false;
			for (auto &tags : tagged)
				tags[i] = false;
			break;
		case 3: {
			unsigned tag = r.below(RADIX_TREE_MAX_TAGS);
			if (present[i]) {
				KT_EXPECT(t, radix_tree_tag_set(&root, index, tag) == item(index));
				tagged[tag][i] = true;
			} else {
				KT_EXPECT(t, radix_tree_tag_clear(&root, index, tag) == nullptr);
			}
			break;
		}
		default:
			KT_EXPECT(t, radix_tree_lookup(&root, index) == (present[i] ? item(index) : nullptr));
			for (unsigned tag = 0; tag < RADIX_TREE_MAX_TAGS; tag++)
				KT_EXPECT_EQ(t, radix_tree_tag_get(&root, index, tag), present[i] && tagged[tag][i]);
		}
		if (t->failures)
			return;
	}

	// Whole walks agree with the model, in index order.
	int want = 0, want_tagged = 0;
	for (int i = 0; i < kIndices; i++) {
		want += present[i];
		want_tagged += present[i] && tagged[0][i];
	}
	int seen = 0, seen_tagged = 0;
	unsigned long last = 0;
	struct radix_tree_iter iter;
	void **slot;
	radix_tree_for_each_slot(slot, &root, &iter, 0) {
		KT_EXPECT(t, seen == 0 || iter.index > last);
		KT_EXPECT(t, *slot == item(iter.index));
		last = iter.index;
		seen++;
	}
	radix_tree_for_each_tagged(slot, &root, &iter, 0, 0)
		seen_tagged++;
	KT_EXPECT_EQ(t, seen, want);
	KT_EXPECT_EQ(t, seen_tagged, want_tagged);

	radix_tree_for_each_slot(slot, &root, &iter, 0)
		radix_tree_iter_delete(&root, &iter, slot);
	KT_EXPECT(t, radix_tree_empty(&root));
}

// Preloaded nodes let an insertion that cannot sleep succeed.
static void radix_tree_preload_serves_atomic_inserts(struct ktest *t)
{
	static RADIX_TREE(root, GFP_ATOMIC);
	KT_EXPECT_EQ(t, radix_tree_preload(GFP_KERNEL), 0);
	KT_EXPECT(t, preempt_count() > 0);
	KT_EXPECT_EQ(t, radix_tree_insert(&root, ~0UL, item(1)), 0);
	KT_EXPECT_EQ(t, radix_tree_insert(&root, 12345, item(2)), 0);
	radix_tree_preload_end();
	KT_EXPECT(t, radix_tree_lookup(&root, ~0UL) == item(1));
	radix_tree_delete(&root, ~0UL);
	radix_tree_delete(&root, 12345);
	KT_EXPECT(t, radix_tree_empty(&root));
}

// ---- IDR and IDA -------------------------------------------------------------

namespace {

int count_entry(int, void *, void *data)
{
	(*(int *)data)++;
	return 0;
}

} // namespace

static void idr_allocates_in_ranges(struct ktest *t)
{
	struct idr idr;
	idr_init(&idr);
	constexpr int kIds = 300;
	static int ids[kIds];
	rng r(3);
	for (int i = 0; i < kIds; i++) {
		int start = (int)r.below(5000);
		int id = idr_alloc(&idr, item((unsigned long)i), start, start + 2000, GFP_KERNEL);
		KT_EXPECT(t, id >= start && id < start + 2000);
		ids[i] = id;
	}
	for (int i = 0; i < kIds; i++)
		KT_EXPECT(t, idr_find(&idr, ids[i]) == item((unsigned long)i));
	for (int i = 0; i < kIds; i += 2)
		KT_EXPECT(t, idr_remove(&idr, ids[i]) == item((unsigned long)i));
	int n = 0;
	idr_for_each(&idr, count_entry, &n);
	KT_EXPECT_EQ(t, n, kIds / 2);

	// A full range is refused; cyclic allocation moves on.
	struct idr small;
	idr_init(&small);
	KT_EXPECT_EQ(t, idr_alloc(&small, item(1), 10, 11, GFP_KERNEL), 10);
	KT_EXPECT_EQ(t, idr_alloc(&small, item(2), 10, 11, GFP_KERNEL), -ENOSPC);
	KT_EXPECT_EQ(t, idr_alloc_cyclic(&small, item(3), 0, 0, GFP_KERNEL), 0);
	KT_EXPECT_EQ(t, idr_alloc_cyclic(&small, item(4), 0, 0, GFP_KERNEL), 1);
	idr_remove(&small, 0);
	KT_EXPECT_EQ(t, idr_alloc_cyclic(&small, item(5), 0, 0, GFP_KERNEL), 2);
	idr_destroy(&small);
	idr_destroy(&idr);
	KT_EXPECT(t, idr_is_empty(&idr));
}

static void ida_hands_out_the_lowest_free_id(struct ktest *t)
{
	struct ida ida;
	ida_init(&ida);
	for (int i = 0; i < 3000; i++)
		KT_EXPECT_EQ(t, ida_simple_get(&ida, 0, 0, GFP_KERNEL), i);
	ida_simple_remove(&ida, 17);
	ida_simple_remove(&ida, 2500);
	KT_EXPECT_EQ(t, ida_simple_get(&ida, 0, 0, GFP_KERNEL), 17);
	KT_EXPECT_EQ(t, ida_simple_get(&ida, 0, 0, GFP_KERNEL), 2500);
	KT_EXPECT_EQ(t, ida_simple_get(&ida, 100000, 100002, GFP_KERNEL), 100000);
	KT_EXPECT_EQ(t, ida_simple_get(&ida, 5, 6, GFP_KERNEL), -ENOSPC);
	ida_destroy(&ida);
	KT_EXPECT(t, ida_is_empty(&ida));
}

// ---- B+ tree -----------------------------------------------------------------

static void btree_keeps_keys_in_order(struct ktest *t)
{
	static int setup = btree_cache_setup();
	KT_EXPECT_EQ(t, setup, 0);
	struct btree_head head;
	KT_EXPECT_EQ(t, btree_init(&head), 0);
	rng r(11);
	constexpr int kKeys = 2000;
	static unsigned long keys[kKeys];
	for (int i = 0; i < kKeys; i++) {
		keys[i] = (r.next() | 1) >> 1;
		unsigned long k = keys[i];
		KT_EXPECT_EQ(t, btree_insert(&head, &btree_geo64, &k, item(k), GFP_KERNEL), 0);
	}
	for (int i = 0; i < kKeys; i++) {
		unsigned long k = keys[i];
		KT_EXPECT(t, btree_lookup(&head, &btree_geo64, &k) == item(k));
	}
	// Walking down from the last key visits every key once, in order.
	unsigned long k = 0;
	void *v = btree_last(&head, &btree_geo64, &k);
	int seen = 0;
	unsigned long prev = ~0UL;
	while (v) {
		KT_EXPECT(t, k < prev);
		prev = k;
		seen++;
		v = btree_get_prev(&head, &btree_geo64, &k);
	}
	KT_EXPECT_EQ(t, seen, kKeys);
	for (int i = 0; i < kKeys; i++) {
		unsigned long key = keys[i];
		KT_EXPECT(t, btree_remove(&head, &btree_geo64, &key) == item(key));
	}
	KT_EXPECT(t, btree_last(&head, &btree_geo64, &k) == nullptr);
	btree_destroy(&head);
}

// ---- Associative array -------------------------------------------------------

namespace {

struct aa_object {
	unsigned long key[2];
};

unsigned long aa_chunk(const unsigned long *key, int level) { return level / 64 < 2 ? key[level / 64] : 0; }

int aa_freed;

const struct assoc_array_ops aa_ops = {
	[](const void *index_key, int level) { return aa_chunk((const unsigned long *)index_key, level); },
	[](const void *object, int level) { return aa_chunk(((const aa_object *)object)->key, level); },
	[](const void *object, const void *index_key) {
		const unsigned long *a = ((const aa_object *)object)->key, *b = (const unsigned long *)index_key;
		return a[0] == b[0] && a[1] == b[1];
	},
	[](const void *object, const void *index_key) {
		const unsigned long *a = ((const aa_object *)object)->key, *b = (const unsigned long *)index_key;
		for (int i = 0; i < 2; i++)
			if (unsigned long x = a[i] ^ b[i])
				return i * 64 + __builtin_ctzl(x);
		return -1;
	},
	[](void *object) {
		aa_freed++;
		kfree(object);
	},
};

int aa_count(const void *, void *data)
{
	(*(int *)data)++;
	return 0;
}

} // namespace

static void assoc_array_inserts_finds_and_deletes(struct ktest *t)
{
	struct assoc_array array;
	assoc_array_init(&array);
	constexpr int kObjects = 500;
	static aa_object *objects[kObjects];
	rng r(5);
	for (int i = 0; i < kObjects; i++) {
		auto o = (aa_object *)kmalloc(sizeof(aa_object), GFP_KERNEL);
		// Keys that share long prefixes as well as random ones.
		o->key[0] = i % 2 ? r.next() : (unsigned long)i << 40;
		o->key[1] = i % 3;
		objects[i] = o;
		struct assoc_array_edit *edit = assoc_array_prepare_insert(&array, &aa_ops, o->key, o);
		KT_EXPECT(t, !IS_ERR_OR_NULL(edit));
		if (IS_ERR_OR_NULL(edit))
			return;
		assoc_array_commit_edit(edit);
	}
	for (int i = 0; i < kObjects; i++)
		KT_EXPECT(t, assoc_array_lookup(&array, &aa_ops, objects[i]->key) == objects[i]);
	for (int i = 0; i < kObjects; i += 2) {
		struct assoc_array_edit *edit = assoc_array_prepare_delete(&array, &aa_ops, objects[i]->key);
		KT_EXPECT(t, !IS_ERR_OR_NULL(edit));
		if (!IS_ERR_OR_NULL(edit))
			assoc_array_commit_edit(edit);
	}
	int n = 0;
	assoc_array_for_each(&array, aa_count, &n);
	KT_EXPECT_EQ(t, n, kObjects / 2);
	KT_EXPECT(t, assoc_array_lookup(&array, &aa_ops, objects[0]->key) == nullptr);
	aa_freed = 0;
	assoc_array_free_all(&array, &aa_ops);
	KT_EXPECT_EQ(t, aa_freed, kObjects / 2);
}

// ---- FIFO, bitmap queue, proportions, CPU masks ------------------------------

static void kfifo_allocates_a_power_of_two(struct ktest *t)
{
	struct kfifo fifo;
	KT_EXPECT_EQ(t, __kfifo_alloc(&fifo, 100, 1, GFP_KERNEL), 0);
	KT_EXPECT_EQ(t, fifo.mask + 1, 128);
	char in[300], out[300];
	for (int i = 0; i < 300; i++)
		in[i] = (char)i;
	unsigned done = 0, got = 0;
	while (got < 300) {
		done += __kfifo_in(&fifo, in + done, min(300u - done, 50u));
		got += __kfifo_out(&fifo, out + got, 37);
	}
	KT_EXPECT_EQ(t, memcmp(in, out, 300), 0);
	__kfifo_free(&fifo);
	KT_EXPECT(t, fifo.data == nullptr);
	KT_EXPECT_EQ(t, __kfifo_alloc(&fifo, 1, 1, GFP_KERNEL), -EINVAL);
}

static void sbitmap_queue_hands_out_every_bit_once(struct ktest *t)
{
	struct sbitmap_queue q;
	KT_EXPECT_EQ(t, sbitmap_queue_init_node(&q, 100, -1, false, GFP_KERNEL, NUMA_NO_NODE), 0);
	static bool taken[100];
	memset(taken, 0, sizeof(taken));
	for (int i = 0; i < 100; i++) {
		int bit = __sbitmap_queue_get(&q);
		KT_EXPECT(t, bit >= 0 && bit < 100 && !taken[bit]);
		if (bit >= 0 && bit < 100)
			taken[bit] = true;
	}
	KT_EXPECT_EQ(t, __sbitmap_queue_get(&q), -1);
	for (int bit = 0; bit < 100; bit++)
		sbitmap_queue_clear(&q, bit, 0);
	KT_EXPECT(t, !sbitmap_any_bit_set(&q.sb));
	sbitmap_queue_resize(&q, 10);
	int got = 0;
	while (__sbitmap_queue_get(&q) >= 0)
		got++;
	KT_EXPECT_EQ(t, got, 10);
	sbitmap_queue_free(&q);
}

static void flex_proportions_share_the_events(struct ktest *t)
{
	struct fprop_global g;
	struct fprop_local_percpu a, b;
	KT_EXPECT_EQ(t, fprop_global_setup(&g, GFP_KERNEL), 0);
	KT_EXPECT_EQ(t, fprop_local_percpu_setup(&a, GFP_KERNEL), 0);
	KT_EXPECT_EQ(t, fprop_local_percpu_setup(&b, GFP_KERNEL), 0);
	for (int i = 0; i < 3000; i++)
		fprop_percpu_event(&g, &a);
	for (int i = 0; i < 1000; i++)
		fprop_percpu_event(&g, &b);
	unsigned long num, den;
	fprop_percpu_fraction(&g, &a, &num, &den);
	KT_EXPECT(t, den > 0 && num * 100 / den >= 73 && num * 100 / den <= 77);
	// One period halves every count: the shares stay.
	KT_EXPECT(t, fprop_start_periods(&g, 1));
	fprop_percpu_fraction(&g, &b, &num, &den);
	KT_EXPECT(t, den > 0 && num * 100 / den >= 23 && num * 100 / den <= 27);
	fprop_local_percpu_release(&a);
	fprop_local_percpu_release(&b);
	fprop_global_release(&g);
}

static void cpumask_variables_are_allocated(struct ktest *t)
{
	cpumask_var_t m, z;
	KT_EXPECT(t, alloc_cpumask_var(&m, GFP_KERNEL));
	KT_EXPECT(t, zalloc_cpumask_var(&z, GFP_KERNEL));
	KT_EXPECT(t, cpumask_empty(z));
	cpumask_copy(m, cpu_online_mask);
	KT_EXPECT(t, cpumask_equal(m, cpu_online_mask));
	cpumask_set_cpu(0, z);
	KT_EXPECT(t, cpumask_subset(z, m));
	free_cpumask_var(m);
	free_cpumask_var(z);
}

KTEST_SUITE(lib_alloc_radix, "lib_alloc.radix_tree",
	KTEST_CASE(radix_tree_matches_a_model),
	KTEST_CASE(radix_tree_preload_serves_atomic_inserts));
KTEST_SUITE(lib_alloc_idr, "lib_alloc.idr",
	KTEST_CASE(idr_allocates_in_ranges),
	KTEST_CASE(ida_hands_out_the_lowest_free_id));
KTEST_SUITE(lib_alloc_btree, "lib_alloc.btree",
	KTEST_CASE(btree_keeps_keys_in_order));
KTEST_SUITE(lib_alloc_assoc, "lib_alloc.assoc_array",
	KTEST_CASE(assoc_array_inserts_finds_and_deletes));
KTEST_SUITE(lib_alloc_misc, "lib_alloc.queues",
	KTEST_CASE(kfifo_allocates_a_power_of_two),
	KTEST_CASE(sbitmap_queue_hands_out_every_bit_once),
	KTEST_CASE(flex_proportions_share_the_events),
	KTEST_CASE(cpumask_variables_are_allocated));
