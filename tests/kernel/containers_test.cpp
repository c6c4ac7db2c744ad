// The container and search primitives that need no allocator, built for the
// kernel: binary search (whose name the host C library also uses) in full,
// and a short pass over the others as the kernel compiles them.
#include "ktest.h"
#include <zorva/bsearch.h>
#include <zorva/errno.h>
#include <zorva/find_bit.h>
#include <zorva/kernel.h>
#include <zorva/kfifo.h>
#include <zorva/klist.h>
#include <zorva/llist.h>
#include <zorva/nlattr.h>
#include <zorva/plist.h>
#include <zorva/seq_buf.h>

namespace {

int compare_calls;

int compare_int(const void *key, const void *element)
{
	compare_calls++;
	int a = *(const int *)key, b = *(const int *)element;
	return a < b ? -1 : a > b;
}

void bsearch_finds_every_element(struct ktest *t)
{
	static const int sorted[] = {2, 3, 5, 7, 11, 13, 17, 19, 23, 29, 31};
	for (size_t count = 0; count <= ARRAY_SIZE(sorted); count++) {
		for (size_t i = 0; i < count; i++) {
			const int *found = (const int *)bsearch(&sorted[i], sorted, count, sizeof(int), compare_int);
			KT_EXPECT(t, found == &sorted[i]);
		}
		// Below, between and above the elements.
		static const int absent[] = {1, 4, 12, 30, 40};
		for (int key : absent)
			KT_EXPECT(t, bsearch(&key, sorted, count, sizeof(int), compare_int) == nullptr);
	}
}

void bsearch_misses_in_logarithmic_steps(struct ktest *t)
{
	static int many[1000];
	for (int i = 0; i < 1000; i++)
		many[i] = 10 + 2 * i;
	static const int absent[] = {0, 3000, 11};  // below, above, between
	for (int key : absent) {
		compare_calls = 0;
		KT_EXPECT(t, bsearch(&key, many, 1000, sizeof(int), compare_int) == nullptr);
		KT_EXPECT(t, compare_calls <= 10);  // log2(1000) rounded up
	}
	// Equal elements: any of them will do.
	static const int runs[] = {1, 4, 4, 4, 4, 9};
	int four = 4;
	const int *found = (const int *)bsearch(&four, runs, 6, sizeof(int), compare_int);
	KT_EXPECT(t, found && *found == 4);
}

void find_bit_across_words(struct ktest *t)
{
	unsigned long map[3] = {0, 1UL << 63, 1UL << 1};
	KT_EXPECT_EQ(t, find_next_bit(map, 192, 0), 127);
	KT_EXPECT_EQ(t, find_next_bit(map, 192, 128), 129);
	KT_EXPECT_EQ(t, find_next_bit(map, 129, 128), 129);
	KT_EXPECT_EQ(t, find_next_zero_bit(map, 192, 127), 128);
	KT_EXPECT_EQ(t, find_last_bit(map, 192), 129);
	KT_EXPECT_EQ(t, find_last_bit(map, 129), 127);
}

struct plist_item {
	int id;
	struct plist_node node;
};

void plist_orders_by_priority(struct ktest *t)
{
	PLIST_HEAD(head);
	struct plist_item items[4] = {{0, {}}, {1, {}}, {2, {}}, {3, {}}};
	const int prios[4] = {3, 1, 3, 2};
	for (int i = 0; i < 4; i++) {
		plist_node_init(&items[i].node, prios[i]);
		plist_insert(&items[i].node, &head);
	}
	const int want[4] = {1, 3, 0, 2};
	int n = 0;
	struct plist_item *pos;
	plist_for_each_entry(pos, &head, node)
		KT_EXPECT_EQ(t, pos->id, want[n++]);
	KT_EXPECT_EQ(t, n, 4);
	plist_remove(&items[0].node, &head);
	KT_EXPECT(t, !list_empty(&items[2].node.prio_list));
}

void llist_push_pop(struct ktest *t)
{
	LLIST_HEAD(head);
	struct llist_node nodes[3];
	KT_EXPECT(t, llist_add(&nodes[0], &head));
	KT_EXPECT(t, !llist_add(&nodes[1], &head));
	KT_EXPECT(t, !llist_add(&nodes[2], &head));
	KT_EXPECT(t, llist_del_first(&head) == &nodes[2]);
	struct llist_node *rest = llist_reverse_order(llist_del_all(&head));
	KT_EXPECT(t, rest == &nodes[0] && rest->next == &nodes[1] && !nodes[1].next);
}

void kfifo_records_wrap(struct ktest *t)
{
	static unsigned char storage[32];
	struct kfifo fifo;
	KT_EXPECT_EQ(t, __kfifo_init(&fifo, storage, sizeof(storage), 1), 0);
	fifo.in = fifo.out = 0xfffffff8u;
	char out[16];
	for (int round = 0; round < 10; round++) {
		KT_EXPECT_EQ(t, __kfifo_in_r(&fifo, "abcdefghij", 10, 1), 10);
		KT_EXPECT_EQ(t, __kfifo_in_r(&fifo, "xyz", 3, 2), 3);
		KT_EXPECT_EQ(t, __kfifo_out_r(&fifo, out, 4, 1), 4);
		KT_EXPECT_MEMEQ(t, out, "abcd", 4);
		KT_EXPECT_EQ(t, __kfifo_out_r(&fifo, out, sizeof(out), 2), 3);
		KT_EXPECT_MEMEQ(t, out, "xyz", 3);
	}
	KT_EXPECT_EQ(t, fifo.in - fifo.out, 0);
}

void seq_buf_with_kernel_formatter(struct ktest *t)
{
	char storage[24];
	struct seq_buf s;
	seq_buf_init(&s, storage, sizeof(storage));
	KT_EXPECT_EQ(t, seq_buf_format(&s, "%d-%s ", 42, "x"), 0);
	const unsigned char bytes[] = {1, 2, 3, 4};
	KT_EXPECT_EQ(t, seq_buf_append_hex(&s, bytes, 4), 0);
	KT_EXPECT_EQ(t, seq_buf_used(&s), 14);
	KT_EXPECT_MEMEQ(t, storage, "42-x 04030201 ", 14);
	KT_EXPECT_EQ(t, seq_buf_format(&s, "%s", "0123456789"), -1);
	KT_EXPECT(t, seq_buf_has_overflowed(&s));
}

void nlattr_parse_and_validate(struct ktest *t)
{
	// {len 8, type 1, u32}, {len 6, type 2, "ab"} + padding, {len 4, type 3}
	static const unsigned char stream[] __aligned(4) = {
		8, 0, 1, 0, 0x78, 0x56, 0x34, 0x12, 6, 0, 2, 0, 'a', 'b', 0, 0, 4, 0, 3, 0,
	};
	static const struct nla_policy policy[4] = {
		{}, {NLA_U32, 0, nullptr}, {NLA_NUL_STRING, 0, nullptr}, {NLA_FLAG, 0, nullptr},
	};
	struct nlattr *tb[4];
	const struct nlattr *head = (const struct nlattr *)stream;
	struct netlink_ext_ack ack = {nullptr};
	KT_EXPECT_EQ(t, nla_parse(tb, 3, head, sizeof(stream), policy, &ack), -EINVAL);
	KT_EXPECT(t, ack.bad_attr == (const struct nlattr *)(stream + 8));

	static const struct nla_policy lenient[4] = {
		{}, {NLA_U32, 0, nullptr}, {NLA_STRING, 2, nullptr}, {NLA_FLAG, 0, nullptr},
	};
	KT_EXPECT_EQ(t, nla_parse(tb, 3, head, sizeof(stream), lenient, nullptr), 0);
	u32 value;
	KT_EXPECT_EQ(t, nla_memcpy(&value, tb[1], sizeof(value)), 4);
	KT_EXPECT_EQ(t, value, 0x12345678);
	KT_EXPECT_EQ(t, nla_strcmp(tb[2], "ab"), 0);
	KT_EXPECT(t, tb[3] == (const struct nlattr *)(stream + 16));
}

struct klist_item {
	struct klist_node node;
	int puts;
};

void klist_put_item(struct klist_node *n) { container_of(n, struct klist_item, node)->puts++; }

void klist_iteration_over_deletion(struct ktest *t)
{
	static DEFINE_KLIST(list, nullptr, klist_put_item);
	static struct klist_item items[3];
	for (auto &item : items)
		klist_add_tail(&item.node, &list);
	struct klist_iter it;
	klist_iter_init(&list, &it);
	KT_EXPECT(t, klist_next(&it) == &items[0].node);
	klist_del(&items[0].node);
	KT_EXPECT(t, klist_node_attached(&items[0].node));
	KT_EXPECT(t, klist_next(&it) == &items[1].node);
	KT_EXPECT(t, !klist_node_attached(&items[0].node));
	KT_EXPECT_EQ(t, items[0].puts, 1);
	klist_iter_exit(&it);
	klist_remove(&items[1].node);  // no iterator holds it: returns at once
	KT_EXPECT_EQ(t, items[1].puts, 1);
	klist_iter_init(&list, &it);
	KT_EXPECT(t, klist_next(&it) == &items[2].node);
	KT_EXPECT(t, klist_next(&it) == nullptr);
	klist_iter_exit(&it);
}

} // namespace

KTEST_SUITE(containers_search, "containers.search",
	KTEST_CASE(bsearch_finds_every_element),
	KTEST_CASE(bsearch_misses_in_logarithmic_steps),
	KTEST_CASE(find_bit_across_words));

KTEST_SUITE(containers_lists, "containers.lists",
	KTEST_CASE(plist_orders_by_priority),
	KTEST_CASE(llist_push_pop),
	KTEST_CASE(klist_iteration_over_deletion));

KTEST_SUITE(containers_buffers, "containers.buffers",
	KTEST_CASE(kfifo_records_wrap),
	KTEST_CASE(seq_buf_with_kernel_formatter),
	KTEST_CASE(nlattr_parse_and_validate));
