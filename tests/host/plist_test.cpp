// Priority-sorted lists: order, representatives and round-robin among equal
// priorities, checked against a simple ordered model.
#include <algorithm>
#include <random>
#include <vector>
#include <gtest/gtest.h>
#include "support/host_support.h"
#include <zorva/plist.h>

namespace {

struct Item {
	int id;
	struct plist_node node;
};

// The full list must equal `expect`, and the priority ring must hold exactly
// the first node of each priority, in ascending order.
void check(struct plist_head *head, const std::vector<Item *> &expect)
{
	std::vector<Item *> got;
	Item *pos;
	plist_for_each_entry(pos, head, node)
		got.push_back(pos);
	ASSERT_EQ(got, expect);

	std::vector<struct plist_node *> firsts;
	for (size_t i = 0; i < expect.size(); i++)
		if (i == 0 || expect[i - 1]->node.prio != expect[i]->node.prio)
			firsts.push_back(&expect[i]->node);
	// A ring of one representative links to itself, as an unlinked node does.
	for (Item *it : expect) {
		bool first = std::find(firsts.begin(), firsts.end(), &it->node) != firsts.end();
		EXPECT_EQ(list_empty(&it->node.prio_list), !first || firsts.size() == 1) << "item " << it->id;
	}
	if (firsts.empty())
		return;
	struct plist_node *n = firsts[0];
	for (size_t i = 0; i < firsts.size(); i++) {
		EXPECT_EQ(n, firsts[i]);
		n = list_entry(n->prio_list.next, struct plist_node, prio_list);
	}
	EXPECT_EQ(n, firsts[0]) << "the priority list is a ring";
}

struct Fixture {
	PLIST_HEAD(head);
	std::vector<Item> items;

	explicit Fixture(std::vector<int> prios) : items(prios.size())
	{
		for (size_t i = 0; i < prios.size(); i++) {
			items[i].id = i;
			plist_node_init(&items[i].node, prios[i]);
		}
	}
	Item *at(int i) { return &items[i]; }
};

TEST(Plist, InsertOrdersByPriorityThenArrival)
{
	Fixture f({3, 1, 3, 2});
	for (auto &it : f.items)
		plist_insert(&it.node, &f.head);
	check(&f.head, {f.at(1), f.at(3), f.at(0), f.at(2)});
	EXPECT_EQ(plist_first(&f.head), &f.at(1)->node);
	EXPECT_EQ(plist_last(&f.head), &f.at(2)->node);
}

TEST(Plist, RemovingARepresentativePromotesTheNextOfItsPriority)
{
	Fixture f({5, 5, 7});
	for (auto &it : f.items)
		plist_insert(&it.node, &f.head);
	plist_remove(&f.at(0)->node, &f.head);
	check(&f.head, {f.at(1), f.at(2)});
	EXPECT_TRUE(plist_node_empty(&f.at(0)->node));
	EXPECT_TRUE(list_empty(&f.at(0)->node.prio_list));

	// The last node of the list, a representative with no follower.
	plist_remove(&f.at(2)->node, &f.head);
	check(&f.head, {f.at(1)});
	plist_remove(&f.at(1)->node, &f.head);
	EXPECT_TRUE(plist_head_empty(&f.head));
}

TEST(Plist, MoveToTail)
{
	Fixture f({1, 4, 4, 4, 9});
	for (auto &it : f.items)
		plist_insert(&it.node, &f.head);

	plist_move_to_tail(&f.at(0)->node, &f.head);  // only node of its priority
	check(&f.head, {f.at(0), f.at(1), f.at(2), f.at(3), f.at(4)});
	plist_move_to_tail(&f.at(1)->node, &f.head);  // first of three equals
	check(&f.head, {f.at(0), f.at(2), f.at(3), f.at(1), f.at(4)});
	plist_move_to_tail(&f.at(1)->node, &f.head);  // already last of its priority
	check(&f.head, {f.at(0), f.at(2), f.at(3), f.at(1), f.at(4)});
	plist_move_to_tail(&f.at(4)->node, &f.head);  // last of the list
	check(&f.head, {f.at(0), f.at(2), f.at(3), f.at(1), f.at(4)});
}

TEST(Plist, InsertingALinkedNodeWarns)
{
	Fixture f({2, 2});
	plist_insert(&f.at(0)->node, &f.head);
	host_log().clear();
	plist_insert(&f.at(1)->node, &f.head);
	EXPECT_EQ(host_log().find("WARNING"), std::string::npos);

	Item stray;
	plist_node_init(&stray.node, 3);
	INIT_LIST_HEAD(&stray.node.node_list);
	stray.node.node_list.next = &f.at(0)->node.node_list;  // not empty
	Fixture g({});
	plist_insert(&stray.node, &g.head);
	EXPECT_NE(host_log().find("WARNING"), std::string::npos);
}

TEST(Plist, RandomisedAgainstOrderedModel)
{
	std::mt19937 rng(7);
	Fixture f(std::vector<int>(64, 0));
	std::vector<Item *> model;
	for (int step = 0; step < 5000; step++) {
		Item *it = f.at(rng() % 64);
		auto where = std::find(model.begin(), model.end(), it);
		if (where == model.end()) {
			plist_node_init(&it->node, (int)(rng() % 7) - 3);
			plist_insert(&it->node, &f.head);
			auto after = std::upper_bound(model.begin(), model.end(), it, [](Item *a, Item *b) {
				return a->node.prio < b->node.prio;
			});
			model.insert(after, it);
		} else if (rng() % 3) {
			plist_remove(&it->node, &f.head);
			model.erase(where);
		} else {
			plist_move_to_tail(&it->node, &f.head);
			model.erase(where);
			auto after = std::upper_bound(model.begin(), model.end(), it, [](Item *a, Item *b) {
				return a->node.prio < b->node.prio;
			});
			model.insert(after, it);
		}
		check(&f.head, model);
		if (HasFatalFailure())
			return;
	}
}

} // namespace
