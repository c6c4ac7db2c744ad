// DMA pools on the host: the block layout (alignment, boundaries, the page
// end), allocation and free through the threaded free list, the checks of
// a free, destruction with blocks in use and the device's "pools" file. The
// coherent DMA memory and the device's attribute files are test doubles.
#include <gtest/gtest.h>
#include <cstdlib>
#include <map>
#include <random>
#include <set>
#include <string>
#include "support/host_support.h"
#include <zorva/device.h>
#include <zorva/dma-mapping.h>
#include <zorva/dmapool.h>
#include <zorva/gfp.h>

namespace {

// Coherent buffers: host memory at a fake bus address.
constexpr dma_addr_t kBusBase = 0x80000000;
std::map<void *, std::pair<dma_addr_t, size_t>> coherent;
dma_addr_t next_bus = kBusBase;
int coherent_frees;
bool coherent_fail;

const struct device_attribute *pools_attr;
int attr_files;
std::string errors;

} // namespace

extern "C" {
void *dma_coherent_alloc(struct device *, size_t size, dma_addr_t *dma_handle, gfp_t)
{
	if (coherent_fail)
		return nullptr;
	void *p = aligned_alloc(65536, size);
	*dma_handle = next_bus;
	coherent[p] = {next_bus, size};
	next_bus += size + 65536;
	return p;
}

void dma_coherent_free(struct device *, size_t size, void *vaddr, dma_addr_t dma)
{
	auto it = coherent.find(vaddr);
	ASSERT_NE(it, coherent.end());
	EXPECT_EQ(it->second.first, dma);
	EXPECT_EQ(it->second.second, size);
	coherent.erase(it);
	free(vaddr);
	coherent_frees++;
}

int device_create_file(struct device *, const struct device_attribute *attr)
{
	pools_attr = attr;
	attr_files++;
	return 0;
}

void device_remove_file(struct device *, const struct device_attribute *) { attr_files--; }

void dev_err(const struct device *, const char *fmt, ...)
{
	char buf[256];
	va_list ap;
	va_start(ap, fmt);
	vsnprintf(buf, sizeof(buf), fmt, ap);
	va_end(ap);
	errors += buf;
}
}

namespace {

class DmaPool : public ::testing::Test {
protected:
	void SetUp() override
	{
		errors.clear();
		host_log().clear();
		coherent_frees = 0;
		coherent_fail = false;
	}
	void TearDown() override
	{
		for (auto &c : coherent)
			free(c.first);
		coherent.clear();
	}
	struct device dev = {};
};

TEST_F(DmaPool, CreationRules)
{
	struct {
		size_t size, align, boundary;
		bool ok;
		size_t block;
	} cases[] = {
		{3, 8, 0, true, 8},     {3, 0, 0, true, 4},   {100, 64, 0, true, 128},
		{3, 6, 0, false, 0},    {0, 8, 0, false, 0},  {5000, 8, 4096, false, 0},
		{64, 8, 96, false, 0},  {64, 8, 64, true, 64},
	};
	for (auto &c : cases) {
		struct dma_pool *pool = dma_pool_create("rules", nullptr, c.size, c.align, c.boundary);
		EXPECT_EQ(pool != nullptr, c.ok) << c.size << "/" << c.align << "/" << c.boundary;
		if (pool) {
			EXPECT_EQ(pool->size, c.block);
			EXPECT_EQ(pool->allocation, 65536u);
		}
		dma_pool_destroy(pool);
	}
	// The name is cut to 31 characters.
	struct dma_pool *pool = dma_pool_create("a-name-much-longer-than-thirty-one-characters", nullptr, 8, 8, 0);
	ASSERT_NE(pool, nullptr);
	EXPECT_EQ(std::string(pool->name), "a-name-much-longer-than-thirty-");
	dma_pool_destroy(pool);
	dma_pool_destroy(nullptr);
}

// Blocks of 1536 bytes under a 4096 boundary: 0, 1536, then 4096 (a block
// at 3072 would reach past it), 5632 and so on.
TEST_F(DmaPool, BlocksSkipToTheBoundary)
{
	struct dma_pool *pool = dma_pool_create("b", nullptr, 1536, 8, 4096);
	ASSERT_NE(pool, nullptr);
	dma_addr_t dma[4];
	char *cpu[4];
	for (int i = 0; i < 4; i++) {
		cpu[i] = (char *)dma_pool_alloc(pool, GFP_KERNEL, &dma[i]);
		ASSERT_NE(cpu[i], nullptr);
	}
	const size_t expect[] = {0, 1536, 4096, 5632};
	for (int i = 0; i < 4; i++) {
		EXPECT_EQ(cpu[i] - cpu[0], (long)expect[i]);
		EXPECT_EQ(dma[i] - dma[0], expect[i]);
	}
	for (int i = 0; i < 4; i++)
		dma_pool_free(pool, cpu[i], dma[i]);
	dma_pool_destroy(pool);
	EXPECT_EQ(coherent_frees, 1);
}

// Random sizes, alignments and boundaries: every block is aligned, crosses
// no boundary, stays in its page, never overlaps a live block, and comes
// back zeroed when asked.
TEST_F(DmaPool, RandomPoolsKeepEveryBlockInItsPlace)
{
	std::mt19937 rng(5);
	for (int round = 0; round < 40; round++) {
		size_t align = (size_t)1 << (rng() % 8);
		size_t size = 1 + rng() % 3000;
		size_t boundary = 0;
		if (rng() % 2) {
			boundary = 4096;
			while (boundary < size)
				boundary *= 2;
		}
		struct dma_pool *pool = dma_pool_create("r", nullptr, size, align, boundary);
		ASSERT_NE(pool, nullptr);
		size_t bound = boundary ? boundary : pool->allocation;
		std::map<dma_addr_t, char *> live;
		for (int step = 0; step < 300; step++) {
			if (live.empty() || rng() % 3) {
				dma_addr_t dma;
				char *p = (char *)dma_pool_alloc(pool, GFP_KERNEL | __GFP_ZERO, &dma);
				ASSERT_NE(p, nullptr);
				EXPECT_EQ(dma % align, 0u);
				EXPECT_EQ((dma - kBusBase) % 65536 / bound, ((dma - kBusBase) % 65536 + pool->size - 1) / bound)
					<< "block crosses a boundary";
				EXPECT_LE((dma - kBusBase) % (65536 * 2) + pool->size, 65536u);
				for (size_t i = 0; i < pool->size; i++)
					ASSERT_EQ(p[i], 0);
				auto next = live.lower_bound(dma);
				if (next != live.end())
					EXPECT_GE(next->first, dma + pool->size);
				if (next != live.begin())
					EXPECT_LE(std::prev(next)->first + pool->size, dma);
				memset(p, 0xa5, pool->size);
				live[dma] = p;
			} else {
				auto it = live.begin();
				std::advance(it, rng() % live.size());
				dma_pool_free(pool, it->second, it->first);
				live.erase(it);
			}
		}
		for (auto &b : live)
			dma_pool_free(pool, b.second, b.first);
		dma_pool_destroy(pool);
	}
	EXPECT_TRUE(coherent.empty());
	EXPECT_EQ(host_log().find("dma_pool"), std::string::npos);
}

TEST_F(DmaPool, FreesThatNameNoBlockOfThePoolChangeNothing)
{
	struct dma_pool *a = dma_pool_create("pool-a", nullptr, 64, 8, 0);
	struct dma_pool *b = dma_pool_create("pool-b", nullptr, 64, 8, 0);
	dma_addr_t da, db;
	void *pa = dma_pool_alloc(a, GFP_KERNEL, &da);
	void *pb = dma_pool_alloc(b, GFP_KERNEL, &db);
	ASSERT_TRUE(pa && pb);

	dma_pool_free(a, pb, db);
	EXPECT_NE(host_log().find("dma_pool_free pool-a, "), std::string::npos);
	EXPECT_NE(host_log().find("(bad dma)"), std::string::npos);
	// A CPU address that is not the bus address's block.
	dma_pool_free(a, (char *)pa + 64, da);
	EXPECT_NE(host_log().find("(bad vaddr)"), std::string::npos);

	// Both blocks are still in use: the next block of a is another one.
	dma_addr_t d2;
	void *p2 = dma_pool_alloc(a, GFP_KERNEL, &d2);
	EXPECT_NE(d2, da);
	dma_pool_free(a, p2, d2);
	dma_pool_free(a, pa, da);
	dma_pool_free(b, pb, db);
	dma_pool_destroy(a);
	dma_pool_destroy(b);
}

TEST_F(DmaPool, DestroyLeavesBusyPagesToTheDevice)
{
	struct dma_pool *pool = dma_pool_create("busy", &dev, 65536, 8, 0);
	dma_addr_t d1, d2;
	void *p1 = dma_pool_alloc(pool, GFP_KERNEL, &d1);
	void *p2 = dma_pool_alloc(pool, GFP_KERNEL, &d2);
	ASSERT_TRUE(p1 && p2);
	dma_pool_free(pool, p1, d1);
	dma_pool_destroy(pool);
	EXPECT_EQ(coherent_frees, 1);  // the idle page only
	EXPECT_EQ(coherent.size(), 1u);
	EXPECT_NE(errors.find("dma_pool_destroy busy, "), std::string::npos);
	EXPECT_NE(errors.find(" busy\n"), std::string::npos);
}

TEST_F(DmaPool, NoPageWithoutCoherentMemory)
{
	struct dma_pool *pool = dma_pool_create("none", nullptr, 64, 8, 0);
	coherent_fail = true;
	dma_addr_t d;
	EXPECT_EQ(dma_pool_alloc(pool, GFP_KERNEL, &d), nullptr);
	coherent_fail = false;
	EXPECT_NE(dma_pool_alloc(pool, GFP_KERNEL, &d), nullptr);
	dma_pool_destroy(pool);
}

TEST_F(DmaPool, PoolsFileListsTheDevicePools)
{
	struct dma_pool *small = dma_pool_create("small", &dev, 64, 8, 0);
	ASSERT_NE(small, nullptr);
	EXPECT_EQ(attr_files, 1);
	struct dma_pool *big = dma_pool_create("big", &dev, 4096, 8, 0);
	EXPECT_EQ(attr_files, 1);  // one file for all of them
	dma_addr_t d[3];
	void *p[3];
	for (int i = 0; i < 3; i++)
		p[i] = dma_pool_alloc(small, GFP_KERNEL, &d[i]);

	ASSERT_NE(pools_attr, nullptr);
	EXPECT_STREQ(pools_attr->attr.name, "pools");
	EXPECT_EQ(pools_attr->attr.mode, 0444);
	std::string buf(65536, '\0');
	ssize_t n = pools_attr->show(&dev, const_cast<struct device_attribute *>(pools_attr), buf.data());
	buf.resize(n);
	EXPECT_EQ(buf, "poolinfo - 0.1\n"
	               "big                 0    0 4096  0\n"
	               "small               3 1024   64  1\n");

	for (int i = 0; i < 3; i++)
		dma_pool_free(small, p[i], d[i]);
	dma_pool_destroy(small);
	EXPECT_EQ(attr_files, 1);
	dma_pool_destroy(big);
	EXPECT_EQ(attr_files, 0);
}

} // namespace
