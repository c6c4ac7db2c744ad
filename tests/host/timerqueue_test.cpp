// Timer queues against an ordered model: the earliest timer, iteration in
// expiry order with ties in insertion order, and misuse refused with a
// warning.
#include <map>
#include <random>
#include <utility>
#include <vector>
#include <gtest/gtest.h>
#include "support/host_support.h"
#include <zorva/timerqueue.h>

TEST(Timerqueue, EqualExpiriesQueueBehindAndTakeOverInTurn)
{
	struct timerqueue_head head;
	struct timerqueue_node n[3];
	timerqueue_init_head(&head);
	const s64 expiries[] = {5, 3, 3};
	const bool earliest[] = {true, true, false};
	for (int i = 0; i < 3; i++) {
		timerqueue_init(&n[i]);
		n[i].expires = expiries[i];
		EXPECT_EQ(timerqueue_add(&head, &n[i]), earliest[i]) << i;
	}
	EXPECT_EQ(timerqueue_getnext(&head), &n[1]);
	EXPECT_EQ(timerqueue_iterate_next(&n[1]), &n[2]);
	EXPECT_EQ(timerqueue_iterate_next(&n[2]), &n[0]);
	EXPECT_EQ(timerqueue_iterate_next(&n[0]), nullptr);
	EXPECT_EQ(timerqueue_iterate_next(nullptr), nullptr);

	EXPECT_TRUE(timerqueue_del(&head, &n[1]));
	EXPECT_EQ(timerqueue_getnext(&head), &n[2]);
	EXPECT_TRUE(timerqueue_del(&head, &n[0]));
	EXPECT_EQ(timerqueue_getnext(&head), &n[2]);
	EXPECT_FALSE(timerqueue_del(&head, &n[2]));
	EXPECT_EQ(timerqueue_getnext(&head), nullptr);
}

TEST(Timerqueue, RandomAddsAndDeletesFollowTheModel)
{
	std::mt19937_64 rng(5);
	constexpr int count = 400;
	std::vector<struct timerqueue_node> nodes(count);
	std::map<std::pair<s64, unsigned long>, int> model; // (expiry, order added) -> node
	std::vector<unsigned long> order(count);
	unsigned long seq = 0;
	struct timerqueue_head head;
	timerqueue_init_head(&head);
	for (auto &n : nodes)
		timerqueue_init(&n);

	for (int step = 0; step < 20000; step++) {
		int i = (int)(rng() % count);
		struct timerqueue_node *n = &nodes[i];
		if (RB_EMPTY_NODE(&n->node)) {
			n->expires = (s64)(rng() % 50) - 25;
			bool was_first = model.empty() || n->expires < model.begin()->first.first;
			order[i] = seq++;
			model[{n->expires, order[i]}] = i;
			ASSERT_EQ(timerqueue_add(&head, n), was_first);
		} else {
			model.erase({n->expires, order[i]});
			ASSERT_EQ(timerqueue_del(&head, n), !model.empty());
		}
		ASSERT_EQ(timerqueue_getnext(&head), model.empty() ? nullptr : &nodes[model.begin()->second]);
		if (step % 500 == 0) {
			struct timerqueue_node *p = timerqueue_getnext(&head);
			for (const auto &m : model) {
				ASSERT_EQ(p, &nodes[m.second]);
				p = timerqueue_iterate_next(p);
			}
			ASSERT_EQ(p, nullptr);
		}
	}
}

TEST(Timerqueue, DoubleAddAndStrayDeleteAreRefusedWithAWarning)
{
	struct timerqueue_head head;
	struct timerqueue_node a, b;
	timerqueue_init_head(&head);
	timerqueue_init(&a);
	timerqueue_init(&b);
	a.expires = 10;
	b.expires = 20;
	EXPECT_TRUE(timerqueue_add(&head, &a));
	EXPECT_FALSE(timerqueue_add(&head, &b));

	host_log().clear();
	a.expires = 30;
	EXPECT_FALSE(timerqueue_add(&head, &a));
	EXPECT_NE(host_log().find("WARNING"), std::string::npos);
	a.expires = 10;
	EXPECT_EQ(timerqueue_getnext(&head), &a);
	EXPECT_EQ(timerqueue_iterate_next(&a), &b);
	EXPECT_EQ(timerqueue_iterate_next(&b), nullptr);

	struct timerqueue_node stray;
	timerqueue_init(&stray);
	stray.expires = 0;
	host_log().clear();
	EXPECT_TRUE(timerqueue_del(&head, &stray));
	EXPECT_NE(host_log().find("WARNING"), std::string::npos);
	EXPECT_EQ(timerqueue_getnext(&head), &a);
	EXPECT_TRUE(timerqueue_del(&head, &a));
	EXPECT_FALSE(timerqueue_del(&head, &b));
}
