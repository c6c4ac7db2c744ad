// Lock-less lists: the push and pop contracts, and many producers against
// one consumer.
#include <atomic>
#include <thread>
#include <vector>
#include <gtest/gtest.h>
#include <zorva/llist.h>

namespace {

struct Item {
	int id;
	struct llist_node node;
};

std::vector<int> ids(struct llist_node *first)
{
	std::vector<int> out;
	Item *pos;
	llist_for_each_entry(pos, first, node)
		out.push_back(pos->id);
	return out;
}

TEST(Llist, PushPopAndReverse)
{
	LLIST_HEAD(head);
	Item items[4] = {{0, {}}, {1, {}}, {2, {}}, {3, {}}};
	EXPECT_EQ(llist_del_first(&head), nullptr);
	EXPECT_TRUE(llist_add(&items[0].node, &head)) << "the list was empty";
	EXPECT_FALSE(llist_add(&items[1].node, &head));

	// A pre-linked chain goes on in one step, ahead of what was there.
	items[2].node.next = &items[3].node;
	EXPECT_FALSE(llist_add_batch(&items[2].node, &items[3].node, &head));
	EXPECT_EQ(ids(head.first), (std::vector<int>{2, 3, 1, 0}));

	EXPECT_EQ(llist_del_first(&head), &items[2].node);
	struct llist_node *all = llist_del_all(&head);
	EXPECT_TRUE(llist_empty(&head));
	EXPECT_EQ(ids(llist_reverse_order(all)), (std::vector<int>{0, 1, 3}));
	EXPECT_EQ(llist_reverse_order(nullptr), nullptr);
}

// Producers push while one consumer pops: every node arrives exactly once,
// and each producer's nodes arrive in its push order once the remainder is
// taken and reversed.
TEST(Llist, ProducersAndOneConsumer)
{
	constexpr int producers = 4, per_producer = 20000;
	std::vector<Item> items(producers * per_producer);
	for (size_t i = 0; i < items.size(); i++)
		items[i].id = i;
	LLIST_HEAD(head);
	std::atomic<int> done{0};
	std::vector<std::thread> threads;
	for (int p = 0; p < producers; p++)
		threads.emplace_back([&, p] {
			for (int i = 0; i < per_producer; i++)
				llist_add(&items[p * per_producer + i].node, &head);
			done++;
		});

	std::vector<int> seen(items.size(), 0);
	int popped = 0;
	while (done < producers || !llist_empty(&head)) {
		if (struct llist_node *n = llist_del_first(&head)) {
			seen[container_of(n, Item, node)->id]++;
			popped++;
		}
		if (popped % 1000 == 999) {
			std::vector<int> last(producers, -1);
			for (int id : ids(llist_reverse_order(llist_del_all(&head)))) {
				seen[id]++;
				popped++;
				EXPECT_GT(id % per_producer, last[id / per_producer]);
				last[id / per_producer] = id % per_producer;
			}
		}
	}
	for (auto &t : threads)
		t.join();
	for (size_t i = 0; i < seen.size(); i++)
		ASSERT_EQ(seen[i], 1) << "node " << i;
}

} // namespace
