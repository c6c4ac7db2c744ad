// The list integrity checks and the list and hash-chain operations around
// them: corruptions are reported with the links actually found, and the
// operation then leaves the list as it was.
#include <cstdio>
#include <string>
#include <vector>
#include <gtest/gtest.h>
#include "support/host_support.h"
#include <zorva/list.h>

namespace {

std::string fmt(const char *f, const void *a, const void *b, const void *c = nullptr)
{
	char buf[256];
	snprintf(buf, sizeof(buf), f, a, b, c);
	return buf;
}

struct item {
	int value;
	list_head link;
};

// A head with three entries a, b, c in that order.
class ListChecks : public ::testing::Test {
protected:
	LIST_HEAD(head);
	item a{1, {}}, b{2, {}}, c{3, {}};

	void SetUp() override
	{
		INIT_LIST_HEAD(&head);
		list_add_tail(&a.link, &head);
		list_add_tail(&b.link, &head);
		list_add_tail(&c.link, &head);
		host_log().clear();
	}

	std::vector<int> values()
	{
		std::vector<int> v;
		item *pos;
		list_for_each_entry(pos, &head, link) {
			v.push_back(pos->value);
			if (v.size() > 10)
				break;
		}
		return v;
	}

	// The ring is consistent in both directions.
	void expect_ring()
	{
		list_head *p = &head;
		do {
			EXPECT_EQ(p->next->prev, p);
			p = p->next;
		} while (p != &head);
	}
};

TEST_F(ListChecks, SoundOperationsReportNothing)
{
	item d{4, {}};
	list_add(&d.link, &head);
	EXPECT_EQ(values(), (std::vector<int>{4, 1, 2, 3}));
	list_del(&b.link);
	EXPECT_EQ(values(), (std::vector<int>{4, 1, 3}));
	EXPECT_EQ(b.link.next, LIST_POISON1);
	EXPECT_EQ(b.link.prev, LIST_POISON2);
	list_move_tail(&d.link, &head);
	EXPECT_EQ(values(), (std::vector<int>{1, 3, 4}));
	list_rotate_left(&head);
	EXPECT_EQ(values(), (std::vector<int>{3, 4, 1}));
	list_del_init(&c.link);
	EXPECT_TRUE(list_empty(&c.link));
	expect_ring();
	EXPECT_EQ(host_log(), "");
}

TEST_F(ListChecks, DoubleAddIsReportedAndSkipped)
{
	// Adding an entry that is already one of the two neighbours.
	struct {
		list_head *entry, *prev, *next;
	} cases[] = {{&a.link, &a.link, &b.link}, {&b.link, &a.link, &b.link}};
	for (auto &tc : cases) {
		host_log().clear();
		EXPECT_FALSE(__list_add_valid(tc.entry, tc.prev, tc.next));
		EXPECT_EQ(host_log().rfind(fmt("list_add double add: new=%p, prev=%p, next=%p.\n", tc.entry, tc.prev,
		                               tc.next),
		                           0),
		          0u);
		EXPECT_NE(host_log().find("WARNING"), std::string::npos);
	}
	host_log().clear();
	list_add(&a.link, &head); // a sits right after the head
	EXPECT_NE(host_log().find("list_add double add"), std::string::npos);
	EXPECT_EQ(values(), (std::vector<int>{1, 2, 3}));
	expect_ring();
}

TEST_F(ListChecks, AddNextToCorruptedNeighboursStoresNothing)
{
	item d{4, {}};
	list_head stray;

	// next->prev overwritten.
	b.link.prev = &stray;
	list_add(&d.link, &a.link);
	EXPECT_EQ(host_log().rfind(fmt("list_add corruption. next->prev should be prev (%p), but was %p. (next=%p).\n",
	                               &a.link, &stray, &b.link),
	                           0),
	          0u);
	EXPECT_EQ(a.link.next, &b.link);
	EXPECT_EQ(b.link.prev, &stray);
	b.link.prev = &a.link;

	// prev->next overwritten.
	host_log().clear();
	a.link.next = &stray;
	__list_add(&d.link, &a.link, &b.link);
	EXPECT_EQ(host_log().rfind(fmt("list_add corruption. prev->next should be next (%p), but was %p. (prev=%p).\n",
	                               &b.link, &stray, &a.link),
	                           0),
	          0u);
	EXPECT_EQ(a.link.next, &stray);
	EXPECT_EQ(b.link.prev, &a.link);
	a.link.next = &b.link;
	expect_ring();
}

TEST_F(ListChecks, DeletingTwiceReportsThePoisonAndKeepsIt)
{
	list_del(&b.link);
	host_log().clear();
	list_del(&b.link);
	EXPECT_EQ(host_log().rfind(fmt("list_del corruption, %p->next is LIST_POISON1 (%p)\n", &b.link, LIST_POISON1), 0),
	          0u);
	EXPECT_NE(host_log().find("WARNING"), std::string::npos);
	EXPECT_EQ(b.link.next, LIST_POISON1);
	EXPECT_EQ(b.link.prev, LIST_POISON2);
	EXPECT_EQ(values(), (std::vector<int>{1, 3}));

	// An entry unlinked for RCU keeps `next` but not `prev`.
	list_del_rcu(&c.link);
	EXPECT_EQ(c.link.next, &head);
	EXPECT_EQ(c.link.prev, LIST_POISON2);
	host_log().clear();
	EXPECT_FALSE(__list_del_entry_valid(&c.link));
	EXPECT_EQ(host_log().rfind(fmt("list_del corruption, %p->prev is LIST_POISON2 (%p)\n", &c.link, LIST_POISON2), 0),
	          0u);
}

TEST_F(ListChecks, UnlinkingNextToAnOverwrittenNeighbourIsRefused)
{
	list_head stray;
	struct {
		const char *text;
		list_head **overwritten;
	} cases[] = {
		{"list_del corruption. prev->next should be %p, but was %p\n", &a.link.next},
		{"list_del corruption. next->prev should be %p, but was %p\n", &c.link.prev},
	};
	for (auto &tc : cases) {
		host_log().clear();
		*tc.overwritten = &stray;
		__list_del_entry(&b.link);
		EXPECT_EQ(host_log().rfind(fmt(tc.text, &b.link, &stray), 0), 0u) << tc.text;
		// Not unlinked: the neighbours still point where they did.
		EXPECT_EQ(*tc.overwritten, &stray);
		*tc.overwritten = &b.link;
		EXPECT_EQ(values(), (std::vector<int>{1, 2, 3}));
	}
}

TEST(ListOps, UnlinkingTheOnlyEntryEmptiesTheList)
{
	LIST_HEAD(head);
	item x{1, {}};
	list_add(&x.link, &head);
	EXPECT_FALSE(list_empty(&head));
	EXPECT_TRUE(list_is_singular(&head));
	list_del(&x.link);
	EXPECT_TRUE(list_empty(&head));
	EXPECT_EQ(head.prev, &head);
}

TEST(ListOps, SpliceReplaceAndWalks)
{
	host_log().clear();
	LIST_HEAD(one);
	LIST_HEAD(two);
	item v[6];
	for (int i = 0; i < 6; i++) {
		v[i].value = i;
		list_add_tail(&v[i].link, i < 3 ? &one : &two);
	}
	list_splice_tail_init(&two, &one);
	EXPECT_TRUE(list_empty(&two));
	std::vector<int> got;
	item *pos, *n;
	list_for_each_entry_reverse(pos, &one, link) got.push_back(pos->value);
	EXPECT_EQ(got, (std::vector<int>{5, 4, 3, 2, 1, 0}));

	item r{9, {}};
	list_replace(&v[2].link, &r.link);
	got.clear();
	list_for_each_entry_safe(pos, n, &one, link) {
		got.push_back(pos->value);
		if (pos->value % 2)
			list_del(&pos->link);
	}
	EXPECT_EQ(got, (std::vector<int>{0, 1, 9, 3, 4, 5}));
	got.clear();
	list_for_each_entry(pos, &one, link) got.push_back(pos->value);
	EXPECT_EQ(got, (std::vector<int>{0, 4}));

	list_splice_init(&one, &two);
	EXPECT_TRUE(list_empty(&one));
	EXPECT_EQ(list_first_entry(&two, item, link)->value, 0);
	EXPECT_EQ(list_last_entry(&two, item, link)->value, 4);
	EXPECT_EQ(host_log().find("corruption"), std::string::npos);
}

struct hitem {
	int value;
	hash_chain_node node;
};

std::vector<int> chain_values(hash_chain_head *h)
{
	std::vector<int> v;
	hitem *pos;
	hash_chain_for_each_entry(pos, h, node) v.push_back(pos->value);
	return v;
}

TEST(HashChains, AddUnlinkAndPoison)
{
	hash_chain_head h = HASH_CHAIN_HEAD_INIT;
	hitem x{1, {}}, y{2, {}}, z{3, {}}, w{4, {}};
	EXPECT_TRUE(hash_chain_empty(&h));
	hash_chain_add_head(&x.node, &h);
	hash_chain_add_head(&y.node, &h);     // y x
	hash_chain_add_before(&z.node, &x.node); // y z x
	hash_chain_add_behind(&w.node, &x.node); // y z x w
	EXPECT_EQ(chain_values(&h), (std::vector<int>{2, 3, 1, 4}));
	EXPECT_EQ(y.node.pprev, &h.first);
	EXPECT_EQ(w.node.pprev, &x.node.next);

	hash_chain_del(&y.node); // the head's first moves on
	EXPECT_EQ(h.first, &z.node);
	EXPECT_EQ(z.node.pprev, &h.first);
	EXPECT_EQ((void *)y.node.next, (void *)LIST_POISON1);
	EXPECT_EQ((void *)y.node.pprev, (void *)LIST_POISON2);

	hash_chain_del_rcu(&x.node); // readers on x can still move on
	EXPECT_EQ(x.node.next, &w.node);
	EXPECT_EQ((void *)x.node.pprev, (void *)LIST_POISON2);
	EXPECT_EQ(w.node.pprev, &z.node.next);

	hash_chain_del_init(&w.node);
	EXPECT_TRUE(hash_chain_unhashed(&w.node));
	EXPECT_EQ(w.node.next, nullptr);
	hash_chain_del_init(&w.node); // not on a chain: nothing happens
	EXPECT_EQ(chain_values(&h), (std::vector<int>{3}));

	hitem *pos;
	hash_chain_node *tmp;
	hash_chain_for_each_entry_safe(pos, tmp, &h, node) hash_chain_del(&pos->node);
	EXPECT_TRUE(hash_chain_empty(&h));
}

} // namespace
