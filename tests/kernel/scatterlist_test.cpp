// Scatter-gather tables in the running kernel: chunked tables over real
// pages copied through the mapping iterator, entries over kmalloc and
// vmalloc memory, and chained tables from the "sgpool-*" pools.
#include "ktest.h"
#include <zorva/gfp.h>
#include <zorva/mm.h>
#include <zorva/mm_types.h>
#include <zorva/slab.h>
#include <zorva/string.h>
#include <zorva/scatterlist.h>

namespace {

constexpr unsigned long P = PAGE_SIZE;

int pools_setup()
{
	static int ret = 1;
	if (ret == 1)
		ret = sg_pool_setup();
	return ret;
}

} // namespace

// A table of 1639 entries (two chunks, the first a whole page) over 1639
// pieces of consecutive pages; a copy in and out through the iterator.
static void chunked_table_copies_through_pages(struct ktest *t)
{
	struct sg_table table;
	KT_EXPECT_EQ(t, sg_alloc_table(&table, 1639, GFP_KERNEL), 0);
	if (!table.sgl)
		return;
	KT_EXPECT(t, sg_is_chain(&table.sgl[1637]));
	KT_EXPECT_EQ(t, sg_nents(table.sgl), 1639);

	// Three consecutive pages; entry i is the 100 bytes at i * 100 (an
	// entry that crosses a page boundary runs on into the next page).
	struct page *block = alloc_pages(GFP_KERNEL | __GFP_ZERO, 2);
	struct page *pages[3] = {block, block + 1, block + 2};
	unsigned int i;
	struct scatterlist *sg;
	for_each_sg(table.sgl, sg, 1639, i) {
		unsigned long off = i * 100UL;
		sg_set_page(sg, pages[off / P], 100, (unsigned int)(off % P));
	}
	static char in[1639 * 100], out[1639 * 100];
	for (size_t k = 0; k < sizeof(in); k++)
		in[k] = (char)(k * 13 + 7);
	size_t len = 1639 * 100;
	KT_EXPECT_EQ(t, sg_copy_from_buffer(table.sgl, 1639, in, len), len);
	KT_EXPECT_EQ(t, memcmp(page_address(pages[0]), in, P), 0);
	KT_EXPECT_EQ(t, memcmp(page_address(pages[1]), in + P, P), 0);
	KT_EXPECT_EQ(t, sg_pcopy_to_buffer(table.sgl, 1639, out, 1000, 50), 1000u);
	KT_EXPECT_EQ(t, memcmp(out, in + 50, 1000), 0);
	sg_free_table(&table);
	__free_pages(block, 2);
}

static void entries_over_kernel_memory(struct ktest *t)
{
	char *buf = (char *)kmalloc(300, GFP_KERNEL);
	memset(buf, 'k', 300);
	struct scatterlist one;
	sg_init_one(&one, buf, 300);
	KT_EXPECT(t, sg_page(&one) == virt_to_page(buf));
	KT_EXPECT_EQ(t, one.offset, (unsigned long)buf % P);
	char copy[300];
	KT_EXPECT_EQ(t, sg_copy_to_buffer(&one, 1, copy, sizeof(copy)), 300u);
	KT_EXPECT(t, memchr_inv(copy, 'k', 300) == nullptr);
	KT_EXPECT_EQ(t, sg_zero_buffer(&one, 1, 10, 290), 10u);
	KT_EXPECT(t, memchr_inv(buf + 290, 0, 10) == nullptr);
	KT_EXPECT_EQ(t, buf[289], 'k');
	kfree(buf);

	// A table over a page array: one entry per run of consecutive pages.
	struct page *pages[4];
	pages[0] = alloc_pages(GFP_KERNEL, 1);
	pages[1] = pages[0] + 1;
	pages[2] = alloc_page(GFP_KERNEL);
	pages[3] = alloc_page(GFP_KERNEL);
	struct sg_table table;
	KT_EXPECT_EQ(t, sg_alloc_table_from_pages(&table, pages, 4, 100, 4 * P - 100, GFP_KERNEL), 0);
	// The single pages may happen to follow the pair.
	unsigned long run = 2;
	while (run < 4 && pages[run] == pages[run - 1] + 1)
		run++;
	KT_EXPECT_EQ(t, table.orig_nents, run == 4 ? 1u : (run == 3 || pages[3] == pages[2] + 1) ? 2u : 3u);
	KT_EXPECT_EQ(t, table.sgl[0].length, run * P - 100);
	KT_EXPECT_EQ(t, table.sgl[0].offset, 100u);
	sg_free_table(&table);
	__free_pages(pages[0], 1);
	__free_page(pages[2]);
	__free_page(pages[3]);
}

static void chained_tables_from_the_pools(struct ktest *t)
{
	KT_EXPECT_EQ(t, pools_setup(), 0);
	static struct scatterlist first[SG_CHUNK_SIZE];
	struct sg_table table;
	table.sgl = first;
	KT_EXPECT_EQ(t, sg_alloc_table_chained(&table, 200, first), 0);
	KT_EXPECT(t, table.sgl == first && sg_is_chain(&first[127]));
	KT_EXPECT_EQ(t, sg_nents(table.sgl), 200);
	KT_EXPECT_EQ(t, table.orig_nents, 200u);
	sg_free_table_chained(&table, true);

	KT_EXPECT_EQ(t, sg_alloc_table_chained(&table, 1000, nullptr), 0);
	KT_EXPECT_EQ(t, sg_nents(table.sgl), 1000);
	struct scatterlist *last = sg_last(table.sgl, 1000);
	KT_EXPECT(t, sg_is_last(last));
	sg_free_table_chained(&table, false);
	KT_EXPECT_STREQ(t, sg_pool_name(9), "sgpool-16");
}

KTEST_SUITE(scatterlist, "scatterlist",
	KTEST_CASE(chunked_table_copies_through_pages),
	KTEST_CASE(entries_over_kernel_memory),
	KTEST_CASE(chained_tables_from_the_pools));
