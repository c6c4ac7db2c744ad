// Klists: order of additions, iteration across deletions, the get and put
// callbacks, and klist_remove waiting for iterators.
#include <atomic>
#include <chrono>
#include <thread>
#include <vector>
#include <gtest/gtest.h>
#include "support/host_services.h"
#include "support/host_support.h"
#include <zorva/klist.h>

namespace {

struct Item {
	int id;
	int gets = 0, puts = 0;
	struct klist_node node;
};

Item *item_of(struct klist_node *n) { return n ? container_of(n, Item, node) : nullptr; }

void get_item(struct klist_node *n) { item_of(n)->gets++; }
void put_item(struct klist_node *n) { item_of(n)->puts++; }

class Klist : public ::testing::Test {
protected:
	struct klist k;
	std::vector<Item> items{8};

	void SetUp() override
	{
		klist_init(&k, get_item, put_item);
		for (size_t i = 0; i < items.size(); i++) {
			items[i].id = i;
			items[i].node = {};
		}
		host_log().clear();
	}

	std::vector<int> walk(bool forward = true)
	{
		std::vector<int> ids;
		struct klist_iter it;
		klist_iter_init(&k, &it);
		while (struct klist_node *n = forward ? klist_next(&it) : klist_prev(&it))
			ids.push_back(item_of(n)->id);
		klist_iter_exit(&it);
		return ids;
	}
};

TEST_F(Klist, AddPositionsAndCallbacks)
{
	klist_add_tail(&items[1].node, &k);
	klist_add_head(&items[0].node, &k);
	klist_add_tail(&items[3].node, &k);
	klist_add_behind(&items[2].node, &items[1].node);
	klist_add_before(&items[4].node, &items[0].node);
	EXPECT_EQ(walk(), (std::vector<int>{4, 0, 1, 2, 3}));
	EXPECT_EQ(walk(false), (std::vector<int>{3, 2, 1, 0, 4}));
	for (int i = 0; i < 5; i++) {
		EXPECT_EQ(items[i].gets, 1);
		EXPECT_EQ(items[i].puts, 0) << "iterating must not release nodes";
		EXPECT_TRUE(klist_node_attached(&items[i].node));
	}
	klist_del(&items[2].node);
	EXPECT_FALSE(klist_node_attached(&items[2].node));
	EXPECT_EQ(items[2].puts, 1);
	EXPECT_EQ(walk(), (std::vector<int>{4, 0, 1, 3}));
	EXPECT_TRUE(host_log().empty());
}

TEST_F(Klist, DeletingTheNodeAnIteratorStandsOn)
{
	for (int i = 0; i < 4; i++)
		klist_add_tail(&items[i].node, &k);
	struct klist_iter it;
	klist_iter_init(&k, &it);
	ASSERT_EQ(item_of(klist_next(&it)), &items[0]);
	ASSERT_EQ(item_of(klist_next(&it)), &items[1]);

	klist_del(&items[1].node);
	// Dead but still linked while the iterator holds it.
	EXPECT_TRUE(klist_node_attached(&items[1].node));
	EXPECT_EQ(items[1].puts, 0);
	klist_del(&items[2].node);  // a dead node ahead of the iterator is skipped

	EXPECT_EQ(item_of(klist_next(&it)), &items[3]);
	EXPECT_FALSE(klist_node_attached(&items[1].node));
	EXPECT_EQ(items[1].puts, 1);
	EXPECT_EQ(klist_next(&it), nullptr);
	klist_iter_exit(&it);
	EXPECT_EQ(walk(), (std::vector<int>{0, 3}));
	EXPECT_TRUE(host_log().empty());
}

TEST_F(Klist, StartingAtANode)
{
	for (int i = 0; i < 3; i++)
		klist_add_tail(&items[i].node, &k);
	struct klist_iter it;
	klist_iter_init_node(&k, &it, &items[1].node);
	EXPECT_EQ(item_of(klist_next(&it)), &items[2]);
	klist_iter_exit(&it);

	// A node whose count already reached zero is being released: the walk
	// starts at the head instead.
	struct klist_node gone = {};
	klist_iter_init_node(&k, &it, &gone);
	EXPECT_EQ(it.i_cur, nullptr);
	EXPECT_EQ(item_of(klist_next(&it)), &items[0]);
	klist_iter_exit(&it);
}

TEST_F(Klist, MisuseWarns)
{
	// Deleting twice: the second deletion consumes a reference the caller
	// does not own (here the second iterator's, which is then abandoned).
	klist_add_tail(&items[0].node, &k);
	struct klist_iter it1, it2;
	klist_iter_init(&k, &it1);
	klist_iter_init(&k, &it2);
	klist_next(&it1);
	klist_next(&it2);
	klist_del(&items[0].node);
	EXPECT_TRUE(host_log().empty());
	klist_del(&items[0].node);
	EXPECT_NE(host_log().find("WARNING"), std::string::npos);
	klist_iter_exit(&it1);
	EXPECT_FALSE(klist_node_attached(&items[0].node));

	// Adding a node still marked dead.
	host_log().clear();
	struct klist other;
	klist_init(&other, nullptr, nullptr);
	items[1].node.n_klist = (void *)((unsigned long)&k | 1);
	klist_add_tail(&items[1].node, &other);
	EXPECT_NE(host_log().find("WARNING"), std::string::npos);
}

// klist_remove returns only once the last iterator has left the node.
TEST_F(Klist, RemoveWaitsForIterators)
{
	for (int i = 0; i < 3; i++)
		klist_add_tail(&items[i].node, &k);
	struct klist_iter it;
	klist_iter_init(&k, &it);
	klist_next(&it);
	ASSERT_EQ(item_of(klist_next(&it)), &items[1]);

	unsigned long wakeups = host_wakeups();
	std::atomic<bool> returned{false};
	std::thread remover([&] {
		klist_remove(&items[1].node);
		returned = true;
	});
	std::this_thread::sleep_for(std::chrono::milliseconds(50));
	EXPECT_FALSE(returned) << "klist_remove returned while an iterator held the node";
	EXPECT_TRUE(klist_node_attached(&items[1].node));

	EXPECT_EQ(item_of(klist_next(&it)), &items[2]);
	remover.join();
	EXPECT_TRUE(returned);
	EXPECT_FALSE(klist_node_attached(&items[1].node));
	EXPECT_EQ(host_wakeups(), wakeups + 1);
	klist_iter_exit(&it);

	// Without iterators it returns at once.
	klist_remove(&items[0].node);
	EXPECT_EQ(walk(), (std::vector<int>{2}));
}

// Iterators on several threads while nodes are deleted: each deleted node
// is released exactly once, whoever holds it last.
TEST_F(Klist, ConcurrentIterationAndDeletion)
{
	std::vector<Item> many(200);
	for (size_t i = 0; i < many.size(); i++) {
		many[i].id = i;
		many[i].node = {};
		klist_add_tail(&many[i].node, &k);
	}
	std::atomic<bool> stop{false};
	std::vector<std::thread> walkers;
	for (int t = 0; t < 3; t++)
		walkers.emplace_back([&] {
			while (!stop) {
				struct klist_iter it;
				klist_iter_init(&k, &it);
				while (klist_next(&it))
					;
				klist_iter_exit(&it);
			}
		});
	for (size_t i = 0; i < many.size(); i += 2)
		klist_del(&many[i].node);
	stop = true;
	for (auto &w : walkers)
		w.join();
	std::vector<int> left = walk();
	ASSERT_EQ(left.size(), many.size() / 2);
	for (size_t i = 0; i < many.size(); i++) {
		EXPECT_EQ(many[i].puts, i % 2 == 0 ? 1 : 0);
		EXPECT_EQ(klist_node_attached(&many[i].node), i % 2 == 1);
	}
}

} // namespace
