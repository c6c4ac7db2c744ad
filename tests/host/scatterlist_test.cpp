// Scatter-gather lists on the host: chunked tables and their chaining, the
// failure paths of table building, counting entries, tables from page
// arrays, the page and mapping iterators with the copies, and pool-backed
// tables. Page records live in a fake memory map (host_vmemmap) whose page
// n describes the 64 KiB of host memory at n << 16, so that the linear
// address of a page record is the host memory it stands for.
#include <gtest/gtest.h>
#include <cstdlib>
#include <cstring>
#include <vector>
#include "support/host_support.h"
#include <zorva/gfp.h>
#include <zorva/slab.h>
#include <zorva/mm_types.h>
#include <zorva/scatterlist.h>

namespace {

constexpr size_t P = 65536;

struct page *page_of(const void *addr) { return pfn_to_page((unsigned long)addr >> 16); }

class Scatterlist : public ::testing::Test {
protected:
	void SetUp() override
	{
		// Page n of the fake map stands for host address n << 16; the
		// records themselves are never touched.
		host_vmemmap = (struct page *)0x1000;
		kmalloc_base = host_kmalloc_live();
		pages_base = host_pages_live();
	}
	void TearDown() override
	{
		EXPECT_EQ(host_kmalloc_live(), kmalloc_base);
		EXPECT_EQ(host_pages_live(), pages_base);
		host_fail_kmalloc_after(-1);
		host_fail_pages_after(-1);
	}
	long kmalloc_base, pages_base;
};

TEST_F(Scatterlist, TablesAreChunkedAndChained)
{
	struct sg_table t;
	ASSERT_EQ(sg_alloc_table(&t, 1638, GFP_KERNEL), 0);
	EXPECT_EQ(t.orig_nents, 1638u);
	EXPECT_EQ(sg_nents(t.sgl), 1638);
	EXPECT_EQ(host_pages_live() - pages_base, 1);  // one whole page
	for (unsigned int i = 0; i < 1638; i++)
		ASSERT_FALSE(sg_is_chain(&t.sgl[i]));
	EXPECT_TRUE(sg_is_last(&t.sgl[1637]));
	sg_free_table(&t);

	ASSERT_EQ(sg_alloc_table(&t, 1639, GFP_KERNEL), 0);
	EXPECT_EQ(t.nents, 1639u);
	EXPECT_EQ(sg_nents(t.sgl), 1639);
	EXPECT_TRUE(sg_is_chain(&t.sgl[1637]));
	EXPECT_FALSE(sg_is_last(&t.sgl[1636]));
	struct scatterlist *second = sg_chain_ptr(&t.sgl[1637]);
	EXPECT_EQ(sg_next(&t.sgl[1636]), second);
	EXPECT_TRUE(sg_is_last(&second[1]));
	EXPECT_EQ(sg_last(t.sgl, 1639), &second[1]);
	EXPECT_EQ(host_kmalloc_live() - kmalloc_base, 1);  // the small tail chunk
	sg_free_table(&t);
	EXPECT_EQ(t.sgl, nullptr);

	EXPECT_EQ(sg_alloc_table(&t, 0, GFP_KERNEL), -EINVAL);
}

// The second chunk cannot be had: the counts cover the first chunk whole,
// so that freeing gives it back.
struct scatterlist *first_chunk_only(unsigned int nents, gfp_t gfp)
{
	static int calls;
	if (nents == 0)
		return (struct scatterlist *)(long)(calls = 0);
	if (calls++)
		return nullptr;
	return (struct scatterlist *)malloc(nents * sizeof(struct scatterlist));
}
int chunks_freed;
void free_chunk(struct scatterlist *sg, unsigned int nents)
{
	EXPECT_EQ(nents, 1638u);
	chunks_freed++;
	free(sg);
}

TEST_F(Scatterlist, FailedChunkLeavesAFreeableTable)
{
	first_chunk_only(0, 0);
	struct sg_table t;
	EXPECT_EQ(__sg_alloc_table(&t, 3000, 1638, nullptr, GFP_KERNEL, first_chunk_only), -ENOMEM);
	EXPECT_EQ(t.orig_nents, 1638u);
	EXPECT_EQ(t.nents, 1638u);
	__sg_free_table(&t, 1638, false, free_chunk);
	EXPECT_EQ(chunks_freed, 1);

	// sg_alloc_table cleans up by itself.
	host_fail_kmalloc_after(0);
	EXPECT_EQ(sg_alloc_table(&t, 3000, GFP_KERNEL), -ENOMEM);
	EXPECT_EQ(t.sgl, nullptr);
	host_fail_pages_after(0);
	EXPECT_EQ(sg_alloc_table(&t, 3000, GFP_KERNEL), -ENOMEM);
}

TEST_F(Scatterlist, EntriesForALength)
{
	struct scatterlist sg[3];
	sg_init_table(sg, 3);
	for (auto &e : sg)
		e.length = 4096;
	EXPECT_EQ(sg_nents_for_len(sg, 8193), 3);
	EXPECT_EQ(sg_nents_for_len(sg, 8192), 2);
	EXPECT_EQ(sg_nents_for_len(sg, 12289), -EINVAL);
	EXPECT_EQ(sg_nents_for_len(sg, 0), 0);
	EXPECT_EQ(sg_nents_for_len(nullptr, 1), -EINVAL);
}

TEST_F(Scatterlist, TableFromPagesHasOneEntryPerRun)
{
	struct page *pages[] = {pfn_to_page(10), pfn_to_page(11), pfn_to_page(13)};
	struct sg_table t;
	ASSERT_EQ(sg_alloc_table_from_pages(&t, pages, 3, 100, 3 * P - 100, GFP_KERNEL), 0);
	ASSERT_EQ(t.orig_nents, 2u);
	EXPECT_EQ(sg_page(&t.sgl[0]), pfn_to_page(10));
	EXPECT_EQ(t.sgl[0].offset, 100u);
	EXPECT_EQ(t.sgl[0].length, 2 * P - 100);
	EXPECT_EQ(sg_page(&t.sgl[1]), pfn_to_page(13));
	EXPECT_EQ(t.sgl[1].offset, 0u);
	EXPECT_EQ(t.sgl[1].length, P);
	sg_free_table(&t);

	EXPECT_EQ(sg_alloc_table_from_pages(&t, pages, 0, 0, 0, GFP_KERNEL), -EINVAL);
}

// Runs longer than a 32-bit length are cut.
TEST_F(Scatterlist, TableFromPagesCutsRunsAt4GiB)
{
	constexpr unsigned int n = 65536 + 10;  // one run of 4 GiB + 640 KiB
	std::vector<struct page *> pages(n);
	for (unsigned int i = 0; i < n; i++)
		pages[i] = pfn_to_page(1000 + i);
	struct sg_table t;
	ASSERT_EQ(sg_alloc_table_from_pages(&t, pages.data(), n, 0, (unsigned long)n * P, GFP_KERNEL), 0);
	ASSERT_EQ(t.orig_nents, 2u);
	EXPECT_EQ(t.sgl[0].length, 65535u * P);
	EXPECT_EQ(sg_page(&t.sgl[1]), pfn_to_page(1000 + 65535));
	EXPECT_EQ(t.sgl[1].length, 11u * P);
	sg_free_table(&t);
}

TEST_F(Scatterlist, PageIteratorVisitsEveryCoveredPage)
{
	struct scatterlist sg[3];
	sg_init_table(sg, 3);
	sg_set_page(&sg[0], pfn_to_page(100), 100, P - 50);      // pages 100, 101
	sg_set_page(&sg[1], pfn_to_page(200), P, 0);             // page 200
	sg_set_page(&sg[2], pfn_to_page(300), 2 * P + 1, 10);    // 300, 301, 302
	std::vector<unsigned long> seen;
	struct sg_page_iter it;
	__sg_page_iter_start(&it, sg, 3, 0);
	while (__sg_page_iter_next(&it))
		seen.push_back(page_to_pfn(sg_page_iter_page(&it)));
	EXPECT_EQ(seen, (std::vector<unsigned long>{100, 101, 200, 300, 301, 302}));

	// Starting pages in, and counting by the DMA lengths.
	seen.clear();
	__sg_page_iter_start(&it, sg, 3, 2);
	while (__sg_page_iter_next(&it))
		seen.push_back(page_to_pfn(sg_page_iter_page(&it)));
	EXPECT_EQ(seen, (std::vector<unsigned long>{200, 300, 301, 302}));
	for (auto &e : sg)
		e.dma_length = 1;
	int n = 0;
	__sg_page_iter_start(&it, sg, 3, 0);
	while (__sg_page_iter_dma_next(&it))
		n++;
	EXPECT_EQ(n, 3);  // one page each
}

// Copies through the mapping iterator, with skips, over entries that cross
// pages, on real host memory.
TEST_F(Scatterlist, CopiesThroughTheMappingIterator)
{
	char *mem = (char *)aligned_alloc(P, 4 * P);
	memset(mem, 0, 4 * P);
	struct scatterlist sg[2];
	sg_init_table(sg, 2);
	sg_set_page(&sg[0], page_of(mem), 300, P - 100);  // crosses into page 2
	sg_set_page(&sg[1], page_of(mem + 3 * P), 50, 7);

	std::vector<char> src(400), dst(400, 'x');
	for (size_t i = 0; i < src.size(); i++)
		src[i] = (char)(i * 7 + 1);
	EXPECT_EQ(sg_copy_from_buffer(sg, 2, src.data(), 350), 350u);
	EXPECT_EQ(memcmp(mem + P - 100, src.data(), 300), 0);
	EXPECT_EQ(memcmp(mem + 3 * P + 7, src.data() + 300, 50), 0);
	EXPECT_EQ(mem[3 * P + 6], 0);

	EXPECT_EQ(sg_pcopy_to_buffer(sg, 2, dst.data(), 400, 290), 60u);  // only 60 bytes after the skip
	EXPECT_EQ(memcmp(dst.data(), src.data() + 290, 60), 0);
	EXPECT_EQ(sg_pcopy_to_buffer(sg, 2, dst.data(), 10, 351), 0u);    // skip beyond the list
	EXPECT_EQ(sg_zero_buffer(sg, 2, 20, 295), 20u);
	EXPECT_EQ(mem[P - 100 + 294], src[294]);
	for (int i = 295; i < 300; i++)
		EXPECT_EQ(mem[P - 100 + i], 0);
	for (int i = 0; i < 15; i++)
		EXPECT_EQ(mem[3 * P + 7 + i], 0);
	EXPECT_EQ(mem[3 * P + 7 + 15], src[315]);

	// A consumer may take less than a page holds: the rest comes next.
	struct sg_mapping_iter miter;
	sg_miter_start(&miter, sg, 2, SG_MITER_FROM_SG);
	ASSERT_TRUE(sg_miter_next(&miter));
	EXPECT_EQ(miter.length, 100u);
	miter.consumed = 40;
	ASSERT_TRUE(sg_miter_next(&miter));
	EXPECT_EQ(miter.length, 60u);
	EXPECT_EQ(miter.addr, mem + P - 60);
	ASSERT_TRUE(sg_miter_next(&miter));
	EXPECT_EQ(miter.length, 200u);
	ASSERT_TRUE(sg_miter_next(&miter));
	EXPECT_EQ(miter.length, 50u);
	EXPECT_FALSE(sg_miter_next(&miter));
	sg_miter_stop(&miter);
	free(mem);
}

TEST_F(Scatterlist, PoolTablesUseTheCallersArrayFirst)
{
	ASSERT_EQ(sg_pool_setup(), 0);
	kmalloc_base = host_kmalloc_live();  // the pools stay
	EXPECT_STREQ(sg_pool_name(8), "sgpool-8");
	EXPECT_STREQ(sg_pool_name(9), "sgpool-16");
	EXPECT_STREQ(sg_pool_name(73), "sgpool-128");
	EXPECT_STREQ(sg_pool_name(128), "sgpool-128");

	struct scatterlist first[SG_CHUNK_SIZE];
	struct sg_table t;
	t.sgl = first;
	ASSERT_EQ(sg_alloc_table_chained(&t, 100, first), 0);
	EXPECT_EQ(t.orig_nents, 100u);
	EXPECT_TRUE(sg_is_last(&first[99]));
	EXPECT_EQ(host_kmem_cache_live("sgpool-128"), 2);  // the reserve only
	sg_free_table_chained(&t, true);

	// 200 entries: 127 in the caller's array, then a chunk of 73 from the
	// largest pool.
	t.sgl = first;
	ASSERT_EQ(sg_alloc_table_chained(&t, 200, first), 0);
	EXPECT_EQ(t.sgl, first);
	EXPECT_TRUE(sg_is_chain(&first[127]));
	EXPECT_EQ(sg_nents(t.sgl), 200);
	EXPECT_EQ(host_kmem_cache_live("sgpool-128"), 3);
	sg_free_table_chained(&t, true);
	EXPECT_EQ(host_kmem_cache_live("sgpool-128"), 2);

	// Without a caller's array: 300 entries in three pool chunks.
	ASSERT_EQ(sg_alloc_table_chained(&t, 300, nullptr), 0);
	EXPECT_EQ(sg_nents(t.sgl), 300);
	sg_free_table_chained(&t, false);
	EXPECT_EQ(host_kmem_cache_live("sgpool-128"), 2);
	EXPECT_EQ(host_kmem_cache_live("sgpool-64"), 2);
}

} // namespace
