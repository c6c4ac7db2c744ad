// Scalable bitmaps: the word layout chosen for a depth, allocation against a
// set model (plain, shallow, round robin, concurrent), the per-CPU hints,
// the wake batches and their rotation over the wait queues, and the text
// the show functions write.
#include <atomic>
#include <random>
#include <set>
#include <string>
#include <thread>
#include <vector>
#include <gtest/gtest.h>
#include "support/host_support.h"
#include "support/host_shims.h"
#include "support/host_services.h"
#include <zorva/sbitmap.h>
#include <zorva/errno.h>

namespace {

std::mt19937_64 rng(11);

struct Sb {
	struct sbitmap sb;
	Sb(unsigned int depth, int shift) { EXPECT_EQ(sbitmap_init_node(&sb, depth, shift, GFP_KERNEL, -1), 0); }
	~Sb() { sbitmap_free(&sb); }
	void clear(int nr) { clear_bit(SB_NR_TO_BIT(&sb, nr), &sb.map[SB_NR_TO_INDEX(&sb, nr)].word); }
};

struct Sbq {
	struct sbitmap_queue q;
	Sbq(unsigned int depth, int shift, bool round_robin = false)
	{
		EXPECT_EQ(sbitmap_queue_init_node(&q, depth, shift, round_robin, GFP_KERNEL, -1), 0);
	}
	~Sbq() { sbitmap_queue_free(&q); }
	unsigned int hint(unsigned int cpu) { return *per_cpu_ptr(q.alloc_hint, cpu); }
	void set_hint(unsigned int cpu, unsigned int h) { *per_cpu_ptr(q.alloc_hint, cpu) = h; }
};

std::string show(void (*fn)(struct sbitmap *, struct seq_file *), struct sbitmap *sb)
{
	struct seq_file m = {"", 1 << 20};
	fn(sb, &m);
	return m.out;
}

} // namespace

TEST(Sbitmap, WordLayoutForADepth)
{
	struct {
		unsigned int depth;
		int shift;
		unsigned int want_shift, map_nr;
		std::vector<unsigned long> depths;
	} cases[] = {
	        {128, -1, 5, 4, {32, 32, 32, 32}},
	        {256, -1, 6, 4, {64, 64, 64, 64}},
	        {3, -1, 6, 1, {3}},
	        {100, 6, 6, 2, {64, 36}},
	        {16, -1, 2, 4, {4, 4, 4, 4}},
	        {4, -1, 0, 4, {1, 1, 1, 1}},
	        {1000, -1, 6, 16, {}},
	        {10, 3, 3, 2, {8, 2}},
	};
	for (const auto &c : cases) {
		Sb s(c.depth, c.shift);
		EXPECT_EQ(s.sb.shift, c.want_shift) << c.depth;
		EXPECT_EQ(s.sb.map_nr, c.map_nr) << c.depth;
		unsigned long total = 0;
		for (unsigned int i = 0; i < s.sb.map_nr; i++) {
			total += s.sb.map[i].depth;
			if (!c.depths.empty()) {
				EXPECT_EQ(s.sb.map[i].depth, c.depths[i]) << c.depth << " word " << i;
			}
			// Every word on a cache line of its own.
			EXPECT_EQ((unsigned long)&s.sb.map[i] % SMP_CACHE_BYTES, 0UL);
		}
		EXPECT_EQ(total, c.depth);
	}

	struct sbitmap sb;
	EXPECT_EQ(sbitmap_init_node(&sb, 0, -1, GFP_KERNEL, -1), 0);
	EXPECT_EQ(sb.map, nullptr);
	EXPECT_EQ(sb.map_nr, 0U);
	EXPECT_EQ(sbitmap_init_node(&sb, 64, 7, GFP_KERNEL, -1), -EINVAL);
	EXPECT_EQ(sbitmap_init_node(&sb, 64, 40, GFP_KERNEL, -1), -EINVAL);
	host_kmalloc_node_fail(true);
	EXPECT_EQ(sbitmap_init_node(&sb, 64, -1, GFP_KERNEL, -1), -ENOMEM);
	struct sbitmap_queue q;
	EXPECT_EQ(sbitmap_queue_init_node(&q, 64, -1, false, GFP_KERNEL, -1), -ENOMEM);
	host_kmalloc_node_fail(false);
}

TEST(Sbitmap, GetAndClearAgainstASet)
{
	for (int round = 0; round < 60; round++) {
		unsigned int depth = 1 + rng() % 300;
		int shift = round % 3 ? -1 : (int)(rng() % 7);
		Sb s(depth, shift);
		unsigned int bits_per_word = 1U << s.sb.shift;
		unsigned long shallow = round % 2 ? 1 + rng() % bits_per_word : bits_per_word;
		std::set<int> taken;
		for (int step = 0; step < 2000; step++) {
			if (rng() % 3 && taken.size() < depth) {
				unsigned int hint = rng() % depth;
				int nr = shallow < bits_per_word ? sbitmap_get_shallow(&s.sb, hint, shallow)
				                                 : sbitmap_get(&s.sb, hint, false);
				// Free bits that the search may use.
				unsigned int usable = 0;
				for (unsigned int b = 0; b < depth; b++)
					usable += !taken.count(b) && (b & (bits_per_word - 1)) < shallow;
				if (nr < 0) {
					ASSERT_EQ(usable, 0U) << "found nothing with bits free";
					continue;
				}
				ASSERT_LT((unsigned int)nr, depth);
				ASSERT_LT((unsigned long)(nr & (bits_per_word - 1)), shallow);
				ASSERT_TRUE(taken.insert(nr).second) << "bit " << nr << " handed out twice";
			} else if (!taken.empty()) {
				auto it = taken.begin();
				std::advance(it, rng() % taken.size());
				s.clear(*it);
				taken.erase(it);
			}
			ASSERT_EQ(sbitmap_weight(&s.sb), taken.size());
			ASSERT_EQ(sbitmap_any_bit_set(&s.sb), !taken.empty());
			ASSERT_EQ(sbitmap_any_bit_clear(&s.sb), taken.size() < depth);
		}
	}
}

TEST(Sbitmap, ResizeResplitsTheWords)
{
	Sb s(256, 6);
	sbitmap_resize(&s.sb, 100);
	EXPECT_EQ(s.sb.map_nr, 2U);
	EXPECT_EQ(s.sb.map[0].depth, 64UL);
	EXPECT_EQ(s.sb.map[1].depth, 36UL);
	for (int i = 0; i < 100; i++)
		ASSERT_GE(sbitmap_get(&s.sb, 0, false), 0);
	EXPECT_EQ(sbitmap_get(&s.sb, 0, false), -1);
	EXPECT_FALSE(sbitmap_any_bit_clear(&s.sb));
}

TEST(Sbitmap, ShowAndBitmapShow)
{
	Sb s(20, 6);
	s.sb.map[0].word = 1UL << 0 | 1UL << 9;
	EXPECT_EQ(show(sbitmap_bitmap_show, &s.sb), "00000000: 0102 00\n");
	EXPECT_EQ(show(sbitmap_show, &s.sb), "depth=20\nbusy=2\nbits_per_word=64\nmap_nr=1\n");

	// The words' usable bits are packed without gaps: five words of 8 bits,
	// then two of 16 and 4.
	Sb t(40, 3);
	for (int i = 0; i < 5; i++)
		t.sb.map[i].word = 0xa0UL + i;
	EXPECT_EQ(show(sbitmap_bitmap_show, &t.sb), "00000000: a0a1 a2a3 a4\n");
	Sb u(20, 4);
	u.sb.map[0].word = 0x8001;
	u.sb.map[1].word = 0xf;
	EXPECT_EQ(show(sbitmap_bitmap_show, &u.sb), "00000000: 0180 0f\n");
	// More than 16 bytes: a second line with its offset.
	Sb big(160, 6);
	big.sb.map[2].word = 0xffUL;
	EXPECT_EQ(show(sbitmap_bitmap_show, &big.sb),
	          "00000000: 0000 0000 0000 0000 0000 0000 0000 0000\n00000010: ff00 0000\n");
	Sb empty(0, -1);
	EXPECT_EQ(show(sbitmap_bitmap_show, &empty.sb), "");
}

TEST(SbitmapQueue, WakeBatchForDepthAndShallowLimit)
{
	struct {
		unsigned int depth;
		int shift;
		unsigned int min_shallow, batch;
	} cases[] = {
	        {128, 5, UINT_MAX, 8}, {16, -1, UINT_MAX, 2}, {4, -1, UINT_MAX, 1},
	        {128, 5, 4, 2},        {1, -1, UINT_MAX, 1},  {64, 6, UINT_MAX, 8},
	        {100, 6, 10, 2},
	};
	for (const auto &c : cases) {
		Sbq s(c.depth, c.shift);
		if (c.min_shallow != UINT_MAX)
			sbitmap_queue_min_shallow_depth(&s.q, c.min_shallow);
		EXPECT_EQ(s.q.wake_batch, c.batch) << c.depth << " " << c.min_shallow;
	}

	// A changed batch resets every queue's count to 1.
	Sbq s(128, 5);
	EXPECT_EQ(s.q.ws[3].wait_cnt.counter, 8);
	sbitmap_queue_resize(&s.q, 16);
	EXPECT_EQ(s.q.wake_batch, 2U);
	for (int i = 0; i < SBQ_WAIT_QUEUES; i++)
		EXPECT_EQ(s.q.ws[i].wait_cnt.counter, 1);
	EXPECT_EQ(s.q.sb.depth, 16U);
}

TEST(SbitmapQueue, HintsStartRandomFollowUseAndResetWhenFull)
{
	Sbq s(64, 6);
	for (unsigned int cpu = 0; cpu < nr_cpu_ids; cpu++)
		EXPECT_LT(s.hint(cpu), 64U);

	s.set_hint(0, 10);
	EXPECT_EQ(__sbitmap_queue_get(&s.q), 10);
	EXPECT_EQ(s.hint(0), 11U);
	// A hint beyond the depth is renewed.
	s.set_hint(0, 500);
	int nr = __sbitmap_queue_get(&s.q);
	EXPECT_GE(nr, 0);
	EXPECT_LT(s.hint(0), 64U);
	// The last bits wrap the hint to 0.
	s.set_hint(0, 62);
	EXPECT_EQ(__sbitmap_queue_get(&s.q), 62);
	EXPECT_EQ(s.hint(0), 0U);

	while (__sbitmap_queue_get(&s.q) >= 0)
		;
	s.set_hint(0, 33);
	EXPECT_EQ(__sbitmap_queue_get(&s.q), -1);
	EXPECT_EQ(s.hint(0), 0U);

	// Freeing makes the bit the hint of the CPU that freed it.
	sbitmap_queue_clear(&s.q, 40, 3);
	EXPECT_EQ(s.hint(3), 40U);
	s.set_hint(0, 40);
	EXPECT_EQ(__sbitmap_queue_get(&s.q), 40);
}

TEST(SbitmapQueue, RoundRobinHandsOutBitsInTurn)
{
	Sbq s(16, -1, true);
	for (unsigned int cpu = 0; cpu < nr_cpu_ids; cpu++)
		EXPECT_EQ(s.hint(cpu), 0U); // no random start
	for (int i = 0; i < 8; i++)
		EXPECT_EQ(__sbitmap_queue_get(&s.q), i);
	// A freed bit is not reused before the turn comes back to it.
	sbitmap_queue_clear(&s.q, 2, 0);
	EXPECT_EQ(s.hint(0), 8U);
	EXPECT_EQ(__sbitmap_queue_get(&s.q), 8);
}

TEST(SbitmapQueue, ShallowGetsStayShallowAndWarnBelowTheMinimum)
{
	Sbq s(256, 6);
	sbitmap_queue_min_shallow_depth(&s.q, 8);
	for (int i = 0; i < 32; i++) {
		int nr = __sbitmap_queue_get_shallow(&s.q, 8);
		ASSERT_GE(nr, 0);
		ASSERT_LT(nr & 63, 8);
	}
	EXPECT_EQ(__sbitmap_queue_get_shallow(&s.q, 8), -1);
	host_log().clear();
	__sbitmap_queue_get_shallow(&s.q, 4);
	EXPECT_NE(host_log().find("WARNING"), std::string::npos);
	host_log().clear();
	__sbitmap_queue_get_shallow(&s.q, 4);
	EXPECT_EQ(host_log(), "");
}

TEST(SbitmapQueue, FreesWakeSleepersInBatchesRoundTheQueues)
{
	Sbq s(128, 5); // batch 8
	for (int i = 0; i < 128; i++)
		ASSERT_GE(__sbitmap_queue_get(&s.q), 0);

	host_wait_add(&s.q.ws[0].wait, 9);
	for (int i = 0; i < 7; i++) {
		sbitmap_queue_clear(&s.q, i, 0);
		EXPECT_EQ(host_wait_count(&s.q.ws[0].wait), 9) << "free " << i + 1;
	}
	EXPECT_EQ(s.q.ws[0].wait_cnt.counter, 1);
	sbitmap_queue_clear(&s.q, 7, 0);
	EXPECT_EQ(host_wait_count(&s.q.ws[0].wait), 1); // eight woken
	EXPECT_EQ(s.q.ws[0].wait_cnt.counter, 8);
	EXPECT_EQ(s.q.wake_index.counter, 1);

	// The next sleepers found from the index on: queue 5, then back to 0.
	host_wait_add(&s.q.ws[5].wait, 8);
	for (int i = 8; i < 16; i++)
		sbitmap_queue_clear(&s.q, i, 0);
	EXPECT_EQ(host_wait_count(&s.q.ws[5].wait), 0);
	EXPECT_EQ(s.q.wake_index.counter, 6);
	EXPECT_EQ(host_wait_count(&s.q.ws[0].wait), 1);
	for (int i = 16; i < 24; i++)
		sbitmap_queue_clear(&s.q, i, 0);
	EXPECT_EQ(host_wait_count(&s.q.ws[0].wait), 0);
	EXPECT_EQ(s.q.wake_index.counter, 1);

	// No sleepers: frees change no count.
	sbitmap_queue_clear(&s.q, 30, 0);
	EXPECT_EQ(s.q.ws[1].wait_cnt.counter, 8);

	// Wake-all: one sleeper off every queue that has some.
	host_wait_add(&s.q.ws[2].wait, 3);
	host_wait_add(&s.q.ws[7].wait, 1);
	sbitmap_queue_wake_all(&s.q);
	EXPECT_EQ(host_wait_count(&s.q.ws[2].wait), 2);
	EXPECT_EQ(host_wait_count(&s.q.ws[7].wait), 0);
}

TEST(SbitmapQueue, ShowWritesTheWholeState)
{
	unsigned int saved = nr_cpu_ids;
	nr_cpu_ids = 2;
	struct cpumask possible = __cpu_possible_mask;
	cpumask_clear(&__cpu_possible_mask);
	cpumask_set_cpu(0, &__cpu_possible_mask);
	cpumask_set_cpu(1, &__cpu_possible_mask);
	{
		Sbq s(16, -1);
		s.set_hint(0, 5);
		s.set_hint(1, 12);
		__sbitmap_queue_get(&s.q);
		host_wait_add(&s.q.ws[1].wait, 1);
		struct seq_file m = {"", 1 << 20};
		sbitmap_queue_show(&s.q, &m);
		EXPECT_EQ(m.out, "depth=16\nbusy=1\nbits_per_word=4\nmap_nr=4\n"
		                 "alloc_hint={6, 12}\n"
		                 "wake_batch=2\nwake_index=0\nws={\n"
		                 "\t{.wait_cnt=2, .wait=inactive},\n"
		                 "\t{.wait_cnt=2, .wait=active},\n"
		                 "\t{.wait_cnt=2, .wait=inactive},\n"
		                 "\t{.wait_cnt=2, .wait=inactive},\n"
		                 "\t{.wait_cnt=2, .wait=inactive},\n"
		                 "\t{.wait_cnt=2, .wait=inactive},\n"
		                 "\t{.wait_cnt=2, .wait=inactive},\n"
		                 "\t{.wait_cnt=2, .wait=inactive},\n"
		                 "}\nround_robin=0\nmin_shallow_depth=4294967295\n");
	}
	__cpu_possible_mask = possible;
	nr_cpu_ids = saved;
}

TEST(SbitmapQueue, ConcurrentGetsNeverShareABit)
{
	Sbq s(64, -1);
	std::vector<std::atomic<int>> owner(64);
	std::atomic<int> conflicts{0};
	std::vector<std::thread> pool;
	for (int t = 0; t < 8; t++)
		pool.emplace_back([&, t] {
			for (int i = 0; i < 3000; i++) {
				int nr = __sbitmap_queue_get(&s.q);
				if (nr < 0)
					continue;
				int expected = 0;
				if (!owner[nr].compare_exchange_strong(expected, t + 1))
					conflicts++;
				owner[nr].store(0);
				sbitmap_queue_clear(&s.q, (unsigned int)nr, 0);
			}
		});
	for (auto &t : pool)
		t.join();
	EXPECT_EQ(conflicts.load(), 0);
	EXPECT_EQ(sbitmap_weight(&s.q.sb), 0U);
}
