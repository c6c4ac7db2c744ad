// Heap sort and list merge sort against the C++ library's sorts, with the
// element sizes that take each swap path, equal keys, unaligned arrays and
// caller swaps; and the boot-time self-test of the list sort.
#include <algorithm>
#include <cstring>
#include <random>
#include <string>
#include <vector>
#include <gtest/gtest.h>
#include "support/host_support.h"
#include <zorva/sort.h>
#include <zorva/list_sort.h>
#include <zorva/list.h>
#include <zorva/kernel.h>
#include <zorva/errno.h>
#include <zorva/printk.h>


namespace {

std::mt19937_64 rng(99);

// Compares the first 4 bytes as a signed key, whatever the element size.
int cmp_key(const void *a, const void *b)
{
	int x, y;
	memcpy(&x, a, 4);
	memcpy(&y, b, 4);
	return x < y ? -1 : x > y;
}

int cmp_u64(const void *a, const void *b)
{
	u64 x, y;
	memcpy(&x, a, 8);
	memcpy(&y, b, 8);
	return x < y ? -1 : x > y;
}

int swaps;
void counting_swap(void *a, void *b, int size)
{
	swaps++;
	std::vector<char> t(size);
	memcpy(t.data(), a, size);
	memcpy(a, b, size);
	memcpy(b, t.data(), size);
}

// Sorts n random elements of `size` bytes at `offset` bytes into a buffer
// and checks them against std::sort of the same keys, and that the
// elements were moved whole (the bytes after the key follow it).
void check_sort(size_t n, size_t size, size_t offset, int key_range, swap_func_t swap)
{
	std::vector<char> buf(offset + n * size + 8, 0x5a);
	std::vector<std::vector<char>> want;
	for (size_t i = 0; i < n; i++) {
		std::vector<char> el(size);
		int key = (int)(rng() % key_range) - key_range / 2;
		memcpy(el.data(), &key, std::min<size_t>(4, size));
		for (size_t j = 4; j < size; j++)
			el[j] = (char)(key * 7 + j);
		memcpy(&buf[offset + i * size], el.data(), size);
		want.push_back(el);
	}
	std::stable_sort(want.begin(), want.end(), [&](auto &a, auto &b) { return cmp_key(a.data(), b.data()) < 0; });
	sort(&buf[offset], n, size, size >= 4 ? cmp_key : cmp_u64, swap);
	for (size_t i = 0; i < n; i++)
		ASSERT_EQ(memcmp(&buf[offset + i * size], want[i].data(), size), 0)
		        << "n " << n << " size " << size << " at " << i;
	// Nothing outside the array is touched.
	for (size_t i = 0; i < offset; i++)
		ASSERT_EQ(buf[i], 0x5a);
	for (size_t i = offset + n * size; i < buf.size(); i++)
		ASSERT_EQ(buf[i], 0x5a);
}

} // namespace

TEST(Sort, MatchesTheLibrarySortForEverySwapPath)
{
	for (size_t n : {0, 1, 2, 3, 4, 5, 7, 8, 16, 31, 100, 257, 1000})
		for (size_t size : {4, 8, 12, 20})
			for (int range : {3, 1000000}) {
				check_sort(n, size, 0, range, nullptr);
				check_sort(n, size, 1, range, nullptr); // unaligned base
			}
}

TEST(Sort, EightByteKeysAndCallerSwap)
{
	std::vector<u64> v(500);
	for (auto &x : v)
		x = rng();
	std::vector<u64> want = v;
	std::sort(want.begin(), want.end());
	sort(v.data(), v.size(), 8, cmp_u64, nullptr);
	EXPECT_EQ(v, want);

	swaps = 0;
	check_sort(300, 12, 0, 50, counting_swap);
	EXPECT_GT(swaps, 0);
}

TEST(Sort, EqualKeysMayBeReordered)
{
	// Heap sort is not stable: elements with one key come out in another
	// order than they went in (the payload records the original position).
	struct el {
		int key;
		int pos;
	};
	std::vector<el> v(64);
	for (int i = 0; i < 64; i++)
		v[i] = {i % 2, i};
	sort(v.data(), v.size(), sizeof(el), cmp_key, nullptr);
	bool reordered = false;
	for (int i = 1; i < 64; i++) {
		ASSERT_LE(v[i - 1].key, v[i].key);
		if (v[i - 1].key == v[i].key && v[i - 1].pos > v[i].pos)
			reordered = true;
	}
	EXPECT_TRUE(reordered);
}

namespace {

struct item {
	struct list_head link;
	int key;
	int pos;
};

int cmp_calls, self_compares;
int cmp_item(void *priv, struct list_head *a, struct list_head *b)
{
	cmp_calls++;
	if (a == b)
		self_compares++;
	return container_of(a, item, link)->key - container_of(b, item, link)->key;
}

// Sorts items with the given keys and checks the result against
// std::stable_sort, walking the links both ways.
void check_list_sort(const std::vector<int> &keys)
{
	std::vector<item> items(keys.size());
	LIST_HEAD(head);
	for (size_t i = 0; i < keys.size(); i++) {
		items[i].key = keys[i];
		items[i].pos = (int)i;
		list_add_tail(&items[i].link, &head);
	}
	list_sort(nullptr, &head, cmp_item);

	std::vector<std::pair<int, int>> want;
	for (size_t i = 0; i < keys.size(); i++)
		want.push_back({keys[i], (int)i});
	std::stable_sort(want.begin(), want.end(), [](auto &a, auto &b) { return a.first < b.first; });

	std::vector<std::pair<int, int>> got;
	for (struct list_head *p = head.next; p != &head; p = p->next) {
		ASSERT_EQ(p->next->prev, p);
		item *it = container_of(p, item, link);
		got.push_back({it->key, it->pos});
	}
	EXPECT_EQ(got, want);
	EXPECT_EQ(head.next->prev, &head);
	EXPECT_EQ(head.prev->next, &head);
}

} // namespace

TEST(ListSort, StableAndMatchesTheLibrary)
{
	check_list_sort({});
	check_list_sort({5});
	check_list_sort({2, 1});
	for (int n : {3, 10, 100, 1000, 4097})
		for (int range : {2, 50, 1 << 30}) {
			std::vector<int> keys(n);
			for (auto &k : keys)
				k = (int)(rng() % range);
			check_list_sort(keys);
		}
	// Already sorted and reversed.
	std::vector<int> up(3000), down(3000);
	for (int i = 0; i < 3000; i++) {
		up[i] = i;
		down[i] = 3000 - i;
	}
	check_list_sort(up);
	check_list_sort(down);
}

TEST(ListSort, LongUncomparedTailStillCallsTheComparison)
{
	// 1024 small keys, then 1023 large ones: the final merge takes the
	// small run first and leaves the large run as a tail of 1023 elements
	// that needs no comparison; the comparison is still called on an
	// element with itself every 256 of them.
	std::vector<int> keys(2047, 1);
	for (int i = 0; i < 1024; i++)
		keys[i] = 0;
	self_compares = 0;
	check_list_sort(keys);
	EXPECT_EQ(self_compares, 3);
}

TEST(ListSort, BootSelfTestPassesQuietly)
{
	host_log().clear();
	EXPECT_EQ(list_sort_test(), 0);
	EXPECT_EQ(host_log(), KERN_DEBUG "list_sort_test: start testing list_sort()\n");
}
