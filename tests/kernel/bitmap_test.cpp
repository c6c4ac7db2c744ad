// The bit, sort and counting library as built into the kernel image: bitmap
// operations and text forms, CPU masks, sorting, the numeric routines, timer
// queues, reference counts, error sequences, run-once sites, the
// scalable-bitmap search on a fixed map, and rate limiting. (What needs the heap or per-CPU
// areas is covered by the host tests until those exist.)
#include "ktest.h"
#include <zorva/irqflags.h>
#include <zorva/bitmap.h>
#include <zorva/cpumask.h>
#include <zorva/errno.h>
#include <zorva/errseq.h>
#include <zorva/gcd.h>
#include <zorva/int_sqrt.h>
#include <zorva/jiffies.h>
#include <zorva/list.h>
#include <zorva/list_sort.h>
#include <zorva/memblock.h>
#include <zorva/once.h>
#include <zorva/ratelimit.h>
#include <zorva/rational.h>
#include <zorva/reciprocal_div.h>
#include <zorva/refcount.h>
#include <zorva/sbitmap.h>
#include <zorva/sort.h>
#include <zorva/timerqueue.h>
#include <zorva/uuid.h>

namespace {

// A small linear congruential sequence: the same numbers on every run.
u32 next_random(u32 *state)
{
	*state = *state * 1664525U + 1013904223U;
	return *state >> 8;
}

} // namespace

static void word_operations(struct ktest *t)
{
	DECLARE_BITMAP(a, 130);
	DECLARE_BITMAP(b, 130);
	DECLARE_BITMAP(d, 130);
	bitmap_zero(a, 130);
	bitmap_zero(b, 130);
	bitmap_set(a, 3, 70);  // 3..72
	bitmap_set(b, 60, 70); // 60..129
	KT_EXPECT_EQ(t, bitmap_weight(a, 130), 70);
	KT_EXPECT(t, bitmap_and(d, a, b, 130));
	KT_EXPECT_EQ(t, bitmap_weight(d, 130), 13);
	KT_EXPECT(t, bitmap_intersects(a, b, 130));
	KT_EXPECT(t, !bitmap_subset(a, b, 130));
	KT_EXPECT(t, bitmap_subset(d, b, 130));
	bitmap_shift_left(d, a, 57, 130); // 60..129
	KT_EXPECT(t, bitmap_equal(d, b, 130));
	bitmap_shift_right(d, b, 60, 130);
	KT_EXPECT_EQ(t, find_next_bit(d, 130, 0), 0);
	KT_EXPECT_EQ(t, bitmap_weight(d, 130), 70);
	bitmap_clear(d, 0, 70);
	KT_EXPECT(t, bitmap_empty(d, 130));

	KT_EXPECT_EQ(t, bitmap_find_free_region(a, 130, 2), 76);
	KT_EXPECT_EQ(t, bitmap_allocate_region(a, 76, 2), -EBUSY);
	bitmap_release_region(a, 76, 2);
	KT_EXPECT_EQ(t, bitmap_find_next_zero_area(a, 130, 0, 4, 7), 80);
}

static void text_forms(struct ktest *t)
{
	DECLARE_BITMAP(m, 1024);
	KT_EXPECT_EQ(t, bitmap_parse("1,00000000", 10, m, 64), 0);
	KT_EXPECT_EQ(t, find_next_bit(m, 64, 0), 32);
	KT_EXPECT_EQ(t, bitmap_weight(m, 64), 1);
	KT_EXPECT_EQ(t, bitmap_parse("100000000", 9, m, 64), -EOVERFLOW);
	KT_EXPECT_EQ(t, bitmap_parse("1 2", 3, m, 64), -EINVAL);
	KT_EXPECT_EQ(t, bitmap_parse(" 12 ", 4, m, 64), 0);

	KT_EXPECT_EQ(t, bitmap_parselist("0-1023:2/256", m, 1024), 0);
	KT_EXPECT_EQ(t, bitmap_weight(m, 1024), 8);
	KT_EXPECT(t, test_bit(769, m));
	KT_EXPECT_EQ(t, bitmap_parselist("0-3,8\n9", m, 64), 0);
	KT_EXPECT_EQ(t, bitmap_weight(m, 64), 5);
	KT_EXPECT_EQ(t, bitmap_parselist("0-64", m, 64), -ERANGE);
	KT_EXPECT_EQ(t, bitmap_parselist("3-1", m, 64), -EINVAL);
	KT_EXPECT_EQ(t, bitmap_parselist("0-3:0/0", m, 64), -EINVAL);
}

static void cpu_masks(struct ktest *t)
{
	static const unsigned int cpus[] = {0, 63, 64, 4095};
	for (unsigned int cpu : cpus) {
		unsigned int saved = nr_cpu_ids;
		nr_cpu_ids = CONFIG_NR_CPUS;
		KT_EXPECT_EQ(t, cpumask_weight(cpumask_of(cpu)), 1);
		KT_EXPECT(t, cpumask_test_cpu(cpu, cpumask_of(cpu)));
		nr_cpu_ids = saved;
	}
	KT_EXPECT(t, cpumask_test_cpu(0, cpu_online_mask));
	KT_EXPECT(t, cpumask_test_cpu(0, cpu_possible_mask));
	KT_EXPECT_EQ(t, cpumask_local_spread(5, NUMA_NO_NODE), 0);
	KT_EXPECT_EQ(t, cpumask_local_spread(0, 0), 0);

	unsigned int saved = nr_cpu_ids;
	nr_cpu_ids = 8;
	struct cpumask m = {};
	cpumask_set_cpu(0, &m);
	cpumask_set_cpu(1, &m);
	cpumask_set_cpu(3, &m);
	int order[4], n = 0, cpu;
	for_each_cpu_wrap(cpu, &m, 2) {
		if (n < 4)
			order[n] = cpu;
		n++;
	}
	nr_cpu_ids = saved;
	KT_EXPECT_EQ(t, n, 3);
	KT_EXPECT(t, order[0] == 3 && order[1] == 0 && order[2] == 1);
}

KTEST_SUITE(bitmap, "bitmap", KTEST_CASE(word_operations), KTEST_CASE(text_forms),
            KTEST_CASE(cpu_masks));

namespace {

int cmp_u32(const void *a, const void *b)
{
	u32 x = *(const u32 *)a, y = *(const u32 *)b;
	return x < y ? -1 : x > y;
}

struct item {
	struct list_head link;
	int key, pos;
};

int cmp_item(void *, struct list_head *a, struct list_head *b)
{
	return container_of(a, item, link)->key - container_of(b, item, link)->key;
}

} // namespace

static void sorting(struct ktest *t)
{
	static u32 v[1000];
	u32 state = 1, sum = 0, xored = 0;
	for (auto &x : v) {
		x = next_random(&state) % 5000;
		sum += x;
		xored ^= x;
	}
	sort(v, ARRAY_SIZE(v), sizeof(v[0]), cmp_u32, nullptr);
	u32 sum_after = 0, xor_after = 0;
	bool ordered = true;
	for (size_t i = 0; i < ARRAY_SIZE(v); i++) {
		sum_after += v[i];
		xor_after ^= v[i];
		if (i && v[i - 1] > v[i])
			ordered = false;
	}
	KT_EXPECT(t, ordered);
	KT_EXPECT_EQ(t, sum_after, sum);
	KT_EXPECT_EQ(t, xor_after, xored);

	static item items[600];
	LIST_HEAD(head);
	for (int i = 0; i < 600; i++) {
		items[i].key = (int)(next_random(&state) % 20);
		items[i].pos = i;
		list_add_tail(&items[i].link, &head);
	}
	list_sort(nullptr, &head, cmp_item);
	int count = 0;
	bool stable = true;
	for (struct list_head *p = head.next; p != &head; p = p->next, count++) {
		if (p->next->prev != p)
			stable = false;
		if (p->next != &head) {
			item *a = container_of(p, item, link), *b = container_of(p->next, item, link);
			if (a->key > b->key || (a->key == b->key && a->pos > b->pos))
				stable = false;
		}
	}
	KT_EXPECT_EQ(t, count, 600);
	KT_EXPECT(t, stable);
}

static void numeric(struct ktest *t)
{
	KT_EXPECT_EQ(t, gcd(12, 18), 6);
	KT_EXPECT_EQ(t, gcd(0, 12), 12);
	KT_EXPECT_EQ(t, int_sqrt(15), 3);
	KT_EXPECT_EQ(t, int_sqrt(~0UL), 0xffffffffUL);
	struct reciprocal_value r = reciprocal_value(7);
	KT_EXPECT_EQ(t, reciprocal_divide(0xfffffffeU, r), 0xfffffffeU / 7);
	KT_EXPECT_EQ(t, hweight64(0xf0f0f0f0f0f0f0f0ULL), 32);
	unsigned long n, d;
	rational_best_approximation(31415926, 10000000, 1000, 1000, &n, &d);
	KT_EXPECT(t, n == 355 && d == 113);
	guid_t g;
	KT_EXPECT_EQ(t, guid_parse("00112233-4455-6677-8899-aabbccddeeff", &g), 0);
	KT_EXPECT_MEMEQ(t, g.b, "\x33\x22\x11\x00\x55\x44\x77\x66\x88\x99", 10);
	KT_EXPECT(t, !uuid_is_valid("00112233-44556-677-8899-aabbccddeeff"));

	struct timerqueue_head head;
	struct timerqueue_node timers[3];
	timerqueue_init_head(&head);
	const s64 expiries[] = {5, 3, 3};
	for (int i = 0; i < 3; i++) {
		timerqueue_init(&timers[i]);
		timers[i].expires = expiries[i];
		timerqueue_add(&head, &timers[i]);
	}
	KT_EXPECT(t, timerqueue_getnext(&head) == &timers[1]);
	KT_EXPECT(t, timerqueue_del(&head, &timers[1]));
	KT_EXPECT(t, timerqueue_getnext(&head) == &timers[2]);
}

KTEST_SUITE(bitmap_sort, "bitmap.sort", KTEST_CASE(sorting), KTEST_CASE(numeric));

namespace {
int once_runs;
void once_body() { once_runs++; }
bool once_site() { return DO_ONCE(once_body); }
} // namespace

static void counts_and_sequences(struct ktest *t)
{
	refcount_t r = REFCOUNT_INIT(2);
	KT_EXPECT(t, !refcount_dec_and_test(&r));
	KT_EXPECT(t, refcount_dec_and_test(&r));
	KT_EXPECT(t, !refcount_inc_not_zero(&r));
	refcount_set(&r, 1);
	KT_EXPECT(t, !refcount_dec_not_one(&r));

	errseq_t e = 0;
	errseq_t since = errseq_sample(&e);
	errseq_set(&e, -EIO);
	KT_EXPECT_EQ(t, errseq_check(&e, since), -EIO);
	KT_EXPECT_EQ(t, errseq_check_and_advance(&e, &since), -EIO);
	KT_EXPECT_EQ(t, errseq_check(&e, since), 0);

	// Without the heap the key stays on; the site is still run once, the
	// later callers finding it done under the lock.
	KT_EXPECT(t, once_site());
	KT_EXPECT(t, !once_site());
	KT_EXPECT_EQ(t, once_runs, 1);
}

static void rate_limit(struct ktest *t)
{
	// No tick may see the made-up jiffies: the timer wheel would follow
	// them ahead and then wait for the real count to catch up.
	unsigned long flags;
	local_irq_save(flags);
	unsigned long saved = jiffies;
	jiffies = 1000;
	// Static: the state's lock needs a class key that outlives it.
	static DEFINE_RATELIMIT_STATE(rs, 500, 10);
	int passed = 0;
	for (int i = 0; i < 15; i++)
		passed += ___ratelimit(&rs, "bitmap_test");
	KT_EXPECT_EQ(t, passed, 10);
	KT_EXPECT_EQ(t, rs.missed, 5);
	jiffies = 1501;
	KT_EXPECT_EQ(t, ___ratelimit(&rs, "bitmap_test"), 1);
	KT_EXPECT_EQ(t, rs.missed, 0);
	jiffies = saved;
	local_irq_restore(flags);
}

static void scalable_bitmap_search(struct ktest *t)
{
	// A fixed 100-bit map in four words of 32 bits.
	static struct sbitmap_word words[4];
	struct sbitmap sb = {100, 5, 4, words};
	for (int i = 0; i < 4; i++) {
		words[i].word = 0;
		words[i].depth = i < 3 ? 32 : 4;
	}
	int got = 0;
	bool in_range = true;
	for (unsigned int hint = 50; sbitmap_get(&sb, hint, false) >= 0; hint = (hint + 7) % 100) {
		got++;
		if (got > 100)
			break;
	}
	for (int i = 0; i < 4; i++)
		if (words[i].word & ~((1UL << words[i].depth) - 1))
			in_range = false;
	KT_EXPECT_EQ(t, got, 100);
	KT_EXPECT(t, in_range);
	KT_EXPECT_EQ(t, sbitmap_weight(&sb), 100);
	KT_EXPECT(t, !sbitmap_any_bit_clear(&sb));
	clear_bit(5, &words[2].word);
	KT_EXPECT_EQ(t, sbitmap_get_shallow(&sb, 0, 8), 69);
}

KTEST_SUITE(bitmap_refs, "bitmap.refs", KTEST_CASE(counts_and_sequences), KTEST_CASE(rate_limit),
            KTEST_CASE(scalable_bitmap_search));
