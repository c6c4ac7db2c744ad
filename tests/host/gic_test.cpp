// GIC register logic on the host, against register files in memory: the
// SGI register values for CPU masks across affinity clusters, trigger
// configuration, the default programming of the distributor and of a CPU's
// private interrupts, the erratum walker, and the walk over redistributor
// frames with finding the running CPU's own.
#include <cstdlib>
#include <cstring>
#include <vector>
#include <gtest/gtest.h>
#include "support/host_support.h"
#include "support/host_services.h"
#include "../../drivers/irqchip/irq-gic-common.h"
#include "../../drivers/irqchip/irq-gic-v3.h"

extern "C" {
u64 cpu_hwid_map[CONFIG_NR_CPUS];
}
struct gicv3_state gicv3_data;

namespace {

u32 rd32(const u8 *base, unsigned long off) { u32 v; memcpy(&v, base + off, 4); return v; }
void wr32(u8 *base, unsigned long off, u32 v) { memcpy(base + off, &v, 4); }
void wr64(u8 *base, unsigned long off, u64 v) { memcpy(base + off, &v, 8); }

struct cpus {
	struct cpumask mask = {};
	explicit cpus(std::initializer_list<unsigned int> list)
	{
		for (unsigned int c : list)
			cpumask_set_cpu(c, &mask);
	}
};

std::vector<u64> sgi_writes(const struct cpumask *mask, unsigned int sgi)
{
	std::vector<u64> out;
	gic_for_each_sgi1r(mask, sgi, cpu_hwid_map, [&](u64 v) { out.push_back(v); });
	return out;
}

// CPUs 0-1 in cluster 0.0.0, CPU 2 at Aff0 0x13 of the same cluster (range
// selector 1), CPU 3 in cluster Aff3 1, Aff2 2, Aff1 3; CPU 4 back in
// cluster 0.0.0.
TEST(GicSgi, OneWritePerRunOfACluster)
{
	cpu_hwid_map[0] = 0x0;
	cpu_hwid_map[1] = 0x1;
	cpu_hwid_map[2] = 0x13;
	cpu_hwid_map[3] = 0x0100020305UL;
	cpu_hwid_map[4] = 0x2;
	struct {
		cpus mask;
		unsigned int sgi;
		std::vector<u64> writes;
	} table[] = {
		{cpus{0}, 5, {5UL << 24 | 0x1}},
		{cpus{0, 1}, 1, {1UL << 24 | 0x3}},
		// Aff0 0x13: range 1, target bit 3 - a cluster of its own.
		{cpus{0, 2}, 0, {0x1, 1UL << 44 | 0x8}},
		{cpus{3}, 15, {15UL << 24 | 1UL << 48 | 2UL << 32 | 3UL << 16 | 1U << 5}},
		// A CPU of another cluster between two of cluster 0 splits the run.
		{cpus{1, 3, 4}, 2, {2UL << 24 | 0x2, 2UL << 24 | 1UL << 48 | 2UL << 32 | 3UL << 16 | 1U << 5,
		                    2UL << 24 | 0x4}},
	};
	for (auto &c : table)
		EXPECT_EQ(sgi_writes(&c.mask.mask, c.sgi), c.writes);
	cpus none{};
	EXPECT_TRUE(sgi_writes(&none.mask, 1).empty());
}

// {0, 1, 17}: 0 and 1 share Aff3.Aff2.Aff1, 17 does not - two writes.
TEST(GicSgi, SpecCaseTwoClusters)
{
	unsigned int saved = nr_cpu_ids;
	nr_cpu_ids = 32;
	cpu_hwid_map[0] = 0x0;
	cpu_hwid_map[1] = 0x1;
	cpu_hwid_map[17] = 0x100;
	cpus mask{0, 1, 17};
	auto writes = sgi_writes(&mask.mask, 3);
	ASSERT_EQ(writes.size(), 2u);
	EXPECT_EQ(writes[0], 3UL << 24 | 0x3);
	EXPECT_EQ(writes[1], 3UL << 24 | 1UL << 16 | 0x1);
	nr_cpu_ids = saved;
}

struct RegFile : ::testing::Test {
	std::vector<u8> regs = std::vector<u8>(0x10000);
	static inline int syncs;
	static void sync() { syncs++; }
	void SetUp() override
	{
		syncs = 0;
		host_log().clear();
	}
	u8 *base() { return regs.data(); }
};

TEST_F(RegFile, TriggerBitOfOneInterrupt)
{
	// SPI 37: word 2 of the configuration registers, bit 2 << 10.
	u32 edge = 2U << ((37 % 16) * 2);
	EXPECT_EQ(gic_configure_trigger(37, 1, base(), sync), 0);
	EXPECT_EQ(rd32(base(), 0xc08), edge);
	EXPECT_EQ(syncs, 1);
	// Unchanged: no write and no sync.
	EXPECT_EQ(gic_configure_trigger(37, 1, base(), sync), 0);
	EXPECT_EQ(syncs, 1);
	// No trigger bit at all: nothing.
	EXPECT_EQ(gic_configure_trigger(37, 0, base(), sync), 0);
	EXPECT_EQ(rd32(base(), 0xc08), edge);
	EXPECT_EQ(gic_configure_trigger(37, 4, base(), nullptr), 0);
	EXPECT_EQ(rd32(base(), 0xc08), 0u);
	// A neighbour in the same word is left alone.
	EXPECT_EQ(gic_configure_trigger(38, 1, base(), nullptr), 0);
	EXPECT_EQ(gic_configure_trigger(37, 8, base(), nullptr), 0);
	EXPECT_EQ(rd32(base(), 0xc08), 2U << ((38 % 16) * 2));
}

TEST_F(RegFile, DistributorDefaults)
{
	memset(base(), 0x55, regs.size());
	gic_dist_defaults(base(), 64, sync);
	EXPECT_EQ(syncs, 1);
	// IDs 32-63: configuration words 2-3, priority words 8-15, enable and
	// active clear word 1; the private IDs' words are not touched.
	EXPECT_EQ(rd32(base(), 0xc04), 0x55555555u);
	EXPECT_EQ(rd32(base(), 0xc08), 0u);
	EXPECT_EQ(rd32(base(), 0xc0c), 0u);
	EXPECT_EQ(rd32(base(), 0xc10), 0x55555555u);
	EXPECT_EQ(rd32(base(), 0x41c), 0x55555555u);
	for (unsigned int i = 32; i < 64; i += 4)
		EXPECT_EQ(rd32(base(), 0x400 + i), 0xa0a0a0a0u);
	EXPECT_EQ(rd32(base(), 0x440), 0x55555555u);
	EXPECT_EQ(rd32(base(), 0x184), 0xffffffffu);
	EXPECT_EQ(rd32(base(), 0x384), 0xffffffffu);
	EXPECT_EQ(rd32(base(), 0x180), 0x55555555u);

	// No SPIs: nothing written, still synchronised.
	memset(base(), 0x55, regs.size());
	gic_dist_defaults(base(), 32, sync);
	EXPECT_EQ(syncs, 2);
	EXPECT_EQ(rd32(base(), 0xc08), 0x55555555u);
}

TEST_F(RegFile, PrivateInterruptDefaults)
{
	gic_cpu_defaults(base(), sync);
	EXPECT_EQ(rd32(base(), 0x380), 0xffffffffu);
	EXPECT_EQ(rd32(base(), 0x180), 0xffff0000u);
	EXPECT_EQ(rd32(base(), 0x100), 0x0000ffffu);
	for (unsigned int i = 0; i < 32; i += 4)
		EXPECT_EQ(rd32(base(), 0x400 + i), 0xa0a0a0a0u);
	EXPECT_EQ(rd32(base(), 0x420), 0u);
	EXPECT_EQ(syncs, 1);
}

int quirk_calls;
bool quirk_yes(void *data)
{
	quirk_calls++;
	return true;
}
bool quirk_no(void *data)
{
	quirk_calls++;
	return false;
}

TEST(GicErrata, MatchedEntriesThatAgreeAreReported)
{
	const struct gic_erratum_entry table[] = {
		{"masked match", quirk_yes, 0xa100034c, 0xffff0fff},
		{"declines", quirk_no, 0xa100034c, 0xffff0fff},
		{"other part", quirk_yes, 0x00001070, 0xffffffff},
		{nullptr, nullptr, 0, 0},
		{"after the end", quirk_yes, 0, 0},
	};
	host_log().clear();
	quirk_calls = 0;
	gic_apply_errata(0xa100534c, table, nullptr);
	EXPECT_EQ(quirk_calls, 2);
	EXPECT_NE(host_log().find("GIC: enabling workaround for masked match\n"), std::string::npos);
	EXPECT_EQ(host_log().find("declines"), std::string::npos);
	EXPECT_EQ(host_log().find("other part"), std::string::npos);
}

// --- Redistributor frames ------------------------------------------------------------

constexpr unsigned long kFrame = 2 * SZ_64K;

struct Rdists : ::testing::Test {
	std::vector<u8 *> mem;
	std::vector<struct gicv3_rdist_region> regions;

	u8 *region(size_t frames4)
	{
		u8 *p = (u8 *)aligned_alloc(SZ_64K, frames4 * 4 * SZ_64K);
		memset(p, 0, frames4 * 4 * SZ_64K);
		mem.push_back(p);
		return p;
	}
	static void frame(u8 *f, u32 arch, u64 typer)
	{
		wr32(f, GICR_PIDR2, arch << 4);
		wr64(f, GICR_TYPER, typer);
	}
	void install()
	{
		gicv3_data.redist_regions = regions.data();
		gicv3_data.nr_redist_regions = (u32)regions.size();
		gicv3_data.redist_stride = 0;
	}
	void TearDown() override
	{
		for (u8 *p : mem)
			free(p);
		host_log().clear();
	}
	static int collect(struct gicv3_rdist_region *r, void *frame, u64 typer, void *data)
	{
		((std::vector<u32> *)data)->push_back(GICR_TYPER_AFFINITY(typer));
		return 1;
	}
	std::vector<u32> walk()
	{
		std::vector<u32> seen;
		EXPECT_EQ(gic_iterate_rdists(collect, &seen), -ENODEV);
		return seen;
	}
};

// Frames follow each other 128 KiB apart, 256 KiB when they have VLPI
// frames, until the one marked last; a stride overrides both.
TEST_F(Rdists, FramesUpToTheLastOne)
{
	u8 *r = region(4);
	frame(r, 3, 0x10UL << 32);
	frame(r + kFrame, 4, 0x11UL << 32 | GICR_TYPER_VLPIS);
	frame(r + 2 * kFrame, 4, 0x12UL << 32 | GICR_TYPER_LAST);
	frame(r + 3 * kFrame, 4, 0x99UL << 32 | GICR_TYPER_LAST);
	regions = {{r, 0x80a0000, false}};
	install();
	// The VLPI frame moves the third frame to +384 KiB: frame 3 here.
	EXPECT_EQ(walk(), (std::vector<u32>{0x10, 0x11, 0x99}));

	gicv3_data.redist_stride = kFrame;
	EXPECT_EQ(walk(), (std::vector<u32>{0x10, 0x11, 0x12}));
}

// A region that is not a redistributor ends the walk, whatever follows; a
// single-redistributor region holds one frame.
TEST_F(Rdists, BadRegionEndsTheWalk)
{
	u8 *a = region(1), *b = region(1), *c = region(1);
	frame(a, 3, 0x1UL << 32);   // no Last: single only
	frame(b, 2, 0x2UL << 32 | GICR_TYPER_LAST);
	frame(c, 3, 0x3UL << 32 | GICR_TYPER_LAST);
	regions = {{a, 0, true}, {b, 0, false}, {c, 0, false}};
	install();
	EXPECT_EQ(walk(), (std::vector<u32>{0x1}));
	EXPECT_NE(host_log().find("GICv3: No redistributor present @"), std::string::npos);
}

// The running CPU's frame: its affinity matched, the physical address
// derived from the region's.
TEST_F(Rdists, FindsTheRunningCpusFrame)
{
	u8 *r = region(2);
	frame(r, 3, 0x00010200UL << 32);
	frame(r + kFrame, 3, 0x01000302UL << 32 | GICR_TYPER_LAST);
	regions = {{r, 0x80a0000, false}};
	install();
	gicv3_data.rdists.rdist = (struct gicv3_cpu_rdist *)__alloc_percpu(sizeof(struct gicv3_cpu_rdist), 8);
	unsigned int cpu = smp_processor_id();
	cpu_hwid_map[cpu] = 0x0100000302UL;   // Aff3 1, Aff2 0, Aff1 3, Aff0 2
	ASSERT_EQ(gic_populate_rdist(), 0);
	EXPECT_EQ(gicv3_rdist_of(cpu)->rd_base, (void *)(r + kFrame));
	EXPECT_EQ(gicv3_rdist_of(cpu)->phys_base, 0x80a0000u + kFrame);
	EXPECT_NE(host_log().find("GICv3: CPU"), std::string::npos);

	cpu_hwid_map[cpu] = 0x7;
	host_log().clear();
	EXPECT_EQ(gic_populate_rdist(), -ENODEV);
	free_percpu(gicv3_data.rdists.rdist);
}

} // namespace
