// Flexible arrays: the geometry limits, elements in the header versus in
// parts, the free poison, preallocation, clearing and shrinking.
#include <cstring>
#include <gtest/gtest.h>
#include <zorva/flex_array.h>
#include <zorva/gfp.h>
#include <zorva/errno.h>

namespace {

bool all_poison(const void *p, size_t n)
{
	const unsigned char *c = (const unsigned char *)p;
	for (size_t i = 0; i < n; i++)
		if (c[i] != FLEX_ARRAY_FREE)
			return false;
	return true;
}

TEST(FlexArray, GeometryLimits)
{
	// Elements larger than a part: no elements per part, nothing fits.
	EXPECT_EQ(flex_array_alloc(65537, 1, GFP_KERNEL), nullptr);
	// The largest array of 8-byte elements: 8189 parts of 8192 elements.
	struct flex_array *fa = flex_array_alloc(8, 8189 * 8192, GFP_KERNEL);
	ASSERT_NE(fa, nullptr);
	flex_array_free(fa);
	EXPECT_EQ(flex_array_alloc(8, 8189 * 8192 + 1, GFP_KERNEL), nullptr);
	// A whole-part element: one element per part.
	fa = flex_array_alloc(65536, 8189, GFP_KERNEL);
	ASSERT_NE(fa, nullptr);
	EXPECT_EQ(fa->elems_per_part, 1);
	flex_array_free(fa);
}

TEST(FlexArray, ElementsInTheHeader)
{
	// 8 x 8189 = 65512 bytes: exactly the header's pointer area.
	struct flex_array *fa = flex_array_alloc(8, 8189, GFP_KERNEL);
	ASSERT_NE(fa, nullptr);
	EXPECT_TRUE(all_poison(&fa->parts[0], FLEX_ARRAY_BASE_BYTES_LEFT));
	void *e = flex_array_get(fa, 8188);
	EXPECT_EQ(e, (char *)&fa->parts[0] + 8 * 8188);
	unsigned long long v = 0x1122334455667788ULL;
	EXPECT_EQ(flex_array_put(fa, 17, &v, GFP_KERNEL), 0);
	EXPECT_EQ(*(unsigned long long *)flex_array_get(fa, 17), v);
	EXPECT_EQ(flex_array_put(fa, 8189, &v, GFP_KERNEL), -ENOSPC);
	EXPECT_EQ(flex_array_get(fa, 8189), nullptr);
	EXPECT_EQ(flex_array_clear(fa, 17), 0);
	EXPECT_TRUE(all_poison(flex_array_get(fa, 17), 8));
	EXPECT_EQ(flex_array_shrink(fa), 0); // nothing to free in the header
	flex_array_free(fa);

	// Zeroed memory asked for: no poison.
	fa = flex_array_alloc(8, 10, GFP_KERNEL | __GFP_ZERO);
	ASSERT_NE(fa, nullptr);
	EXPECT_EQ(*(unsigned long long *)flex_array_get(fa, 3), 0u);
	flex_array_free(fa);
}

TEST(FlexArray, ElementsInParts)
{
	// 8190 elements of 8 bytes no longer fit the header.
	struct flex_array *fa = flex_array_alloc(8, 3 * 8192, GFP_KERNEL);
	ASSERT_NE(fa, nullptr);
	EXPECT_EQ(flex_array_get(fa, 9000), nullptr); // part never allocated
	EXPECT_EQ(flex_array_clear(fa, 9000), -EINVAL);

	EXPECT_EQ(flex_array_prealloc(fa, 8000, 300, GFP_KERNEL), 0); // parts 0 and 1
	ASSERT_NE(fa->parts[0], nullptr);
	ASSERT_NE(fa->parts[1], nullptr);
	EXPECT_EQ(fa->parts[2], nullptr);
	EXPECT_TRUE(all_poison(flex_array_get(fa, 9000), 8));

	// Element i of part 1 sits at (i - 8192) * 8 in it.
	unsigned long long v = 42;
	EXPECT_EQ(flex_array_put(fa, 8192 + 5, &v, GFP_KERNEL), 0);
	EXPECT_EQ((char *)flex_array_get(fa, 8192 + 5), (char *)fa->parts[1] + 5 * 8);
	EXPECT_EQ(flex_array_put(fa, 2 * 8192, &v, GFP_KERNEL), 0); // allocates part 2
	EXPECT_NE(fa->parts[2], nullptr);

	// Pointer elements.
	void *ptr = &v;
	EXPECT_EQ(flex_array_put_ptr(fa, 10, ptr, GFP_KERNEL), 0);
	EXPECT_EQ(flex_array_get_ptr(fa, 10), ptr);
	EXPECT_EQ(flex_array_get_ptr(fa, 3 * 8192), nullptr);

	// Shrinking frees the parts that hold only poison: part 0 still holds
	// element 10, part 1 becomes free once its element is cleared.
	EXPECT_EQ(flex_array_clear(fa, 8192 + 5), 0);
	EXPECT_EQ(flex_array_clear(fa, 2 * 8192), 0);
	EXPECT_EQ(flex_array_shrink(fa), 2);
	EXPECT_NE(fa->parts[0], nullptr);
	EXPECT_EQ(fa->parts[1], nullptr);
	EXPECT_EQ(fa->parts[2], nullptr);
	flex_array_free(fa);
}

TEST(FlexArray, PreallocRanges)
{
	struct flex_array *fa = flex_array_alloc(4, 100000, GFP_KERNEL);
	ASSERT_NE(fa, nullptr);
	EXPECT_EQ(flex_array_prealloc(fa, 0, 0, GFP_KERNEL), 0);
	EXPECT_EQ(flex_array_prealloc(fa, 5, 0, GFP_KERNEL), 0);
	EXPECT_EQ(flex_array_prealloc(fa, 100000, 1, GFP_KERNEL), -ENOSPC);
	EXPECT_EQ(flex_array_prealloc(fa, 99999, 2, GFP_KERNEL), -ENOSPC);
	// A count so large that start + count wraps around is out of range too.
	EXPECT_EQ(flex_array_prealloc(fa, 5, 0xfffffffe, GFP_KERNEL), -ENOSPC);
	EXPECT_EQ(fa->parts[0], nullptr);
	EXPECT_EQ(flex_array_prealloc(fa, 99999, 1, GFP_KERNEL), 0);
	EXPECT_NE(fa->parts[99999 / 16384], nullptr);
	flex_array_free(fa);

	// A zero element size stores nothing and finds nothing.
	fa = flex_array_alloc(0, 0, GFP_KERNEL);
	ASSERT_NE(fa, nullptr);
	EXPECT_EQ(flex_array_get(fa, 0), nullptr);
	flex_array_free(fa);
}

} // namespace
