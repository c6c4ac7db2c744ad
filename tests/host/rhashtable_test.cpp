// The resizable hash table on the host: the lookup3 hashes (published
// answers), the parameters' normalisation, growing on the resize work with
// every entry findable during and after the move (a reader thread looks
// while the worker moves), the size limit, the immediate same-size rehash
// of an overlong chain, shrinking, walks across a resize, key lists
// (rhltable) and destruction with a resize left half done.
#include <atomic>
#include <set>
#include <thread>
#include <vector>
#include <gtest/gtest.h>
#include "support/host_support.h"
#include "support/host_shims.h"
#include <zorva/rhashtable.h>

namespace {

TEST(Jhash, PublishedAnswers)
{
	EXPECT_EQ(jhash("", 0, 0), 0xdeadbeefU);
	EXPECT_EQ(jhash("Four score and seven years ago", 30, 0), 0x17770551U);
	EXPECT_EQ(jhash("Four score and seven years ago", 30, 1), 0xcd628161U);
	// The word-wise form equals the byte-wise one on whole words.
	u32 words[5] = {1, 0x80000000U, 7, 0xdeadbeefU, 42};
	for (u32 n = 0; n <= 5; n++)
		EXPECT_EQ(jhash2(words, n, 99), jhash(words, 4 * n, 99)) << n;
}

struct item {
	u32 key;
	struct rhash_head node;
};

rhashtable_params params_for(u16 key_len = sizeof(u32))
{
	rhashtable_params p = {};
	p.key_len = key_len;
	p.key_offset = offsetof(item, key);
	p.head_offset = offsetof(item, node);
	return p;
}

unsigned int table_size(struct rhashtable *ht) { return ht->tbl->size; }

TEST(Rhashtable, ParametersAreNormalised)
{
	struct rhashtable ht;
	rhashtable_params p = params_for();
	p.nelem_hint = 100;
	ASSERT_EQ(rhashtable_init(&ht, &p), 0);
	EXPECT_EQ(table_size(&ht), 256u);
	EXPECT_EQ(ht.key_len, 1u);
	EXPECT_EQ(ht.p.min_size, 4u);
	rhashtable_destroy(&ht);

	p = params_for();
	p.min_size = 1;
	ASSERT_EQ(rhashtable_init(&ht, &p), 0);
	EXPECT_EQ(table_size(&ht), 64u);
	EXPECT_EQ(ht.p.min_size, 4u);
	EXPECT_EQ(ht.max_elems, 1U << 31);
	rhashtable_destroy(&ht);

	struct { u16 len; unsigned int key_len; } lens[] = {{4, 1}, {8, 2}, {16, 4}, {6, 6}};
	for (auto l : lens) {
		p = params_for(l.len);
		ASSERT_EQ(rhashtable_init(&ht, &p), 0);
		EXPECT_EQ(ht.key_len, l.key_len) << l.len;
		rhashtable_destroy(&ht);
	}

	p = params_for(0);
	EXPECT_EQ(rhashtable_init(&ht, &p), -EINVAL);
	p = params_for();
	p.nulls_base = 5;
	EXPECT_EQ(rhashtable_init(&ht, &p), -EINVAL);
	struct rhltable hlt;
	p.nulls_base = 1U << 27;
	EXPECT_EQ(rhltable_init(&hlt, &p), -EINVAL);
}

struct Table : ::testing::Test {
	struct rhashtable ht;
	std::vector<item> items = std::vector<item>(4096);

	void init(rhashtable_params p)
	{
		ASSERT_EQ(rhashtable_init(&ht, &p), 0);
		for (size_t i = 0; i < items.size(); i++)
			items[i].key = (u32)i * 7 + 1;
	}
	void TearDown() override
	{
		host_run_work();
		rhashtable_destroy(&ht);
		host_rcu_flush();
	}
	item *find(u32 key) { return (item *)rhashtable_lookup_fast(&ht, &key); }
	int count_found(size_t n)
	{
		int found = 0;
		for (size_t i = 0; i < n; i++)
			found += find(items[i].key) == &items[i];
		return found;
	}
};

TEST_F(Table, GrowsOnTheWorkItemAndKeepsEveryEntryFindable)
{
	init(params_for());
	for (int i = 0; i < 48; i++)
		ASSERT_EQ(rhashtable_lookup_insert_fast(&ht, &items[i].node), 0);
	EXPECT_EQ(host_work_pending(), 0u);
	ASSERT_EQ(rhashtable_lookup_insert_fast(&ht, &items[48].node), 0);
	// 49 > 48: a grow is scheduled.
	EXPECT_EQ(host_work_pending(), 1u);
	EXPECT_EQ(rhashtable_lookup_insert_fast(&ht, &items[3].node), -EEXIST);

	// A reader on another thread looks every entry up while the worker
	// moves them.
	std::atomic<bool> done{false};
	std::atomic<int> misses{0};
	std::thread reader([&] {
		while (!done)
			misses += 49 - count_found(49);
	});
	EXPECT_EQ(host_run_work(), 1u);
	done = true;
	reader.join();
	EXPECT_EQ(misses, 0);
	EXPECT_EQ(table_size(&ht), 128u);
	EXPECT_EQ(ht.tbl->future_tbl, nullptr);
	EXPECT_EQ(count_found(49), 49);
	EXPECT_EQ(atomic_read(&ht.nelems), 49);
}

TEST_F(Table, ConcurrentInsertsAndLookupsAcrossResizes)
{
	init(params_for());
	std::atomic<bool> done{false};
	std::atomic<int> errors{0};
	// Two writers on their own halves; a reader checks what is in.
	auto writer = [&](size_t from, size_t to) {
		for (size_t i = from; i < to; i++)
			if (rhashtable_insert_fast(&ht, &items[i].node))
				errors++;
	};
	std::thread w1(writer, 0, 2048), w2(writer, 2048, 4096);
	std::thread resizer([&] {
		while (!done)
			host_run_work();
	});
	w1.join();
	w2.join();
	done = true;
	resizer.join();
	host_run_work();
	EXPECT_EQ(errors, 0);
	EXPECT_EQ(count_found(4096), 4096);
	EXPECT_GE(table_size(&ht), 4096u);
}

TEST_F(Table, MaxSizeLimitsGrowthAndElements)
{
	rhashtable_params p = params_for();
	p.max_size = 100; // rounded down to 64
	init(p);
	EXPECT_EQ(ht.p.max_size, 64u);
	EXPECT_EQ(ht.max_elems, 128u);
	int err = 0, inserted = 0;
	for (int i = 0; i < 200 && !err; i++) {
		err = rhashtable_insert_fast(&ht, &items[i].node);
		inserted += !err;
		host_run_work();
	}
	EXPECT_EQ(err, -E2BIG);
	EXPECT_EQ(inserted, 128);
	EXPECT_EQ(table_size(&ht), 64u);
}

// Every key lands in one bucket of the first table (its seed), anywhere in
// a table with another seed.
u32 first_seed;
u32 colliding_hash(const void *key, u32, u32 seed)
{
	return seed == first_seed ? 0 : *(const u32 *)key << RHT_HASH_RESERVED_SPACE;
}

TEST_F(Table, AnOverlongChainIsRehashedWithANewSeed)
{
	rhashtable_params p = params_for();
	p.hashfn = colliding_hash;
	init(p);
	first_seed = ht.tbl->hash_rnd;
	for (int i = 0; i < 16; i++)
		ASSERT_EQ(rhashtable_insert_fast(&ht, &items[i].node), 0);
	EXPECT_EQ(ht.tbl->future_tbl, nullptr);
	ASSERT_EQ(rhashtable_insert_fast(&ht, &items[16].node), 0);
	struct bucket_table *next = ht.tbl->future_tbl;
	ASSERT_NE(next, nullptr);
	EXPECT_EQ(next->size, 64u);
	EXPECT_NE(next->hash_rnd, first_seed);
	EXPECT_EQ(count_found(17), 17);
	host_run_work();
	EXPECT_EQ(ht.tbl, next);
	EXPECT_EQ(count_found(17), 17);
}

TEST_F(Table, ShrinksWhenMostlyEmpty)
{
	rhashtable_params p = params_for();
	p.automatic_shrinking = true;
	init(p);
	for (int i = 0; i < 400; i++)
		ASSERT_EQ(rhashtable_insert_fast(&ht, &items[i].node), 0);
	host_run_work();
	EXPECT_EQ(table_size(&ht), 1024u);
	for (int i = 10; i < 400; i++)
		ASSERT_EQ(rhashtable_remove_fast(&ht, &items[i].node), 0);
	EXPECT_EQ(rhashtable_remove_fast(&ht, &items[10].node), -ENOENT);
	host_run_work();
	EXPECT_EQ(table_size(&ht), 16u);
	EXPECT_EQ(count_found(10), 10);
	EXPECT_EQ(find(items[11].key), nullptr);
}

TEST_F(Table, WalkRestartsInTheNewTableAfterAResize)
{
	init(params_for());
	for (int i = 0; i < 40; i++)
		ASSERT_EQ(rhashtable_insert_fast(&ht, &items[i].node), 0);
	struct rhashtable_iter iter;
	std::set<item *> seen;
	rhashtable_walk_enter(&ht, &iter);
	EXPECT_EQ(rhashtable_walk_start(&iter), 0);
	for (int i = 0; i < 10; i++)
		seen.insert((item *)rhashtable_walk_next(&iter));
	rhashtable_walk_stop(&iter);

	// A resize completes while the walk is stopped.
	for (int i = 40; i < 60; i++)
		ASSERT_EQ(rhashtable_insert_fast(&ht, &items[i].node), 0);
	host_run_work();
	EXPECT_EQ(table_size(&ht), 128u);

	EXPECT_EQ(rhashtable_walk_start(&iter), -EAGAIN);
	for (void *obj; (obj = rhashtable_walk_next(&iter));) {
		if (IS_ERR(obj))
			continue;
		seen.insert((item *)obj);
	}
	rhashtable_walk_stop(&iter);
	rhashtable_walk_exit(&iter);
	// Objects may be seen twice, none is missed.
	EXPECT_EQ(seen.size(), 60u);
}

struct litem {
	u32 key;
	struct rhlist_head node;
};

TEST(Rhltable, KeyListsInsertRemoveAndPromote)
{
	struct rhltable hlt;
	rhashtable_params p = {};
	p.key_len = sizeof(u32);
	p.key_offset = offsetof(litem, key);
	p.head_offset = offsetof(litem, node);
	p.hashfn = [](const void *, u32, u32) { return 0U; }; // one bucket for all
	ASSERT_EQ(rhltable_init(&hlt, &p), 0);
	litem a1{1, {}}, b1{2, {}}, b2{2, {}}, b3{2, {}}, c1{3, {}};
	for (litem *x : {&a1, &b1, &c1, &b2, &b3})
		ASSERT_EQ(rhltable_insert(&hlt, &x->node), 0);
	// Keys, not objects, are counted; every key stays reachable.
	EXPECT_EQ(atomic_read(&hlt.ht.nelems), 3);
	auto members = [&](u32 key) {
		std::set<litem *> s;
		for (struct rhlist_head *l = rhltable_lookup(&hlt, &key); l; l = l->next)
			s.insert(container_of(l, litem, node));
		return s;
	};
	EXPECT_EQ(members(1), (std::set<litem *>{&a1}));
	EXPECT_EQ(members(2), (std::set<litem *>{&b1, &b2, &b3}));
	EXPECT_EQ(members(3), (std::set<litem *>{&c1}));

	// The head of key 2's list goes: the next member takes its place.
	litem *head = container_of(rhltable_lookup(&hlt, &b1.key), litem, node);
	EXPECT_EQ(rhltable_remove(&hlt, &head->node), 0);
	EXPECT_EQ(members(2).size(), 2u);
	EXPECT_EQ(atomic_read(&hlt.ht.nelems), 3);
	for (litem *x : members(2))
		EXPECT_EQ(rhltable_remove(&hlt, &x->node), 0);
	EXPECT_TRUE(members(2).empty());
	EXPECT_EQ(atomic_read(&hlt.ht.nelems), 2);
	EXPECT_EQ(members(1).size(), 1u);
	EXPECT_EQ(members(3).size(), 1u);
	rhashtable_destroy(&hlt.ht);
}

TEST(Rhashtable, DestroyFreesTheObjectsOfEveryTable)
{
	struct rhashtable ht;
	rhashtable_params p = params_for();
	p.hashfn = colliding_hash;
	ASSERT_EQ(rhashtable_init(&ht, &p), 0);
	first_seed = ht.tbl->hash_rnd;
	static int freed;
	freed = 0;
	for (int i = 0; i < 20; i++) {
		item *it = new item{(u32)i, {}};
		ASSERT_EQ(rhashtable_insert_fast(&ht, &it->node), 0);
	}
	// The rehash to a new seed is attached but its work never runs.
	ASSERT_NE(ht.tbl->future_tbl, nullptr);
	rhashtable_free_and_destroy(&ht, [](void *obj, void *) {
		delete (item *)obj;
		freed++;
	}, nullptr);
	EXPECT_EQ(freed, 20);
	EXPECT_EQ(host_work_pending(), 0u);
	host_rcu_flush();
}

} // namespace
