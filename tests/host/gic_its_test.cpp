// The ITS command layer on the host: every command's encoding against the
// architecture's layout, the synchronisation target each names, the ring's
// full and wrap-round cases against a stand-in ITS that consumes posted
// commands as the driver polls it, the completion test, and the LPI ID allocator.
#include <cstdlib>
#include <cstring>
#include <vector>
#include <gtest/gtest.h>
#include "support/host_support.h"
#include "support/host_services.h"
#include "../../drivers/irqchip/irq-gic-v3-its.h"

extern "C" {
u32 its_lpi_id_bits = 16;
struct gicv3_rdist_info *its_rdists;
}

namespace {

constexpr u64 kReadOffset = GITS_CREADR, kWriteOffset = GITS_CWRITER;

// An ITS as the command layer sees it: registers, a queue, two collections
// and one device whose event 5 targets collection 1.
struct ItsFixture : ::testing::Test {
	its_unit its = {};
	u8 *regs = nullptr;
	its_command *queue = nullptr;
	its_cpu_collection cols[2] = {{0x80a0000, 3}, {2UL << 16, 7}};
	u16 col_map[32] = {};
	u8 *itt = nullptr;
	its_msi_device dev = {};
	gicv4_vpe vpe = {};
	gicv4_vlpi_mapping vlpi[32] = {};
	alignas(65536) static inline u8 vpt[65536];

	void SetUp() override
	{
		regs = (u8 *)aligned_alloc(65536, 2 * 65536);
		memset(regs, 0, 2 * 65536);
		queue = (its_command *)aligned_alloc(65536, ITS_CMD_QUEUE_SZ);
		itt = (u8 *)aligned_alloc(65536, 65536);
		memset(queue, 0, ITS_CMD_QUEUE_SZ);
		raw_spin_lock_init(&its.lock);
		its.base = regs;
		its.cmd_base = its.cmd_write = queue;
		its.collections = cols;
		INIT_LIST_HEAD(&its.its_device_list);

		col_map[5] = 1;
		host_page_set_phys(itt, 0x40000000);
		dev.its = &its;
		dev.device_id = 0x1234;
		dev.nr_ites = 32;
		dev.itt = itt + 0x10;
		dev.event_map.col_map = col_map;
		dev.event_map.vlpi_maps = vlpi;

		host_page_set_phys(vpt, 0x48000000);
		vpe.vpt_page = virt_to_page(vpt);
		vpe.vpe_id = 0x55;
		vpe.vpe_db_lpi = 8300;
		vpe.col_idx = 1;
		host_log().clear();
	}
	void TearDown() override
	{
		free(regs);
		free(queue);
		free(itt);
		host_page_reset();
	}

	u64 reg(u64 off) { return __atomic_load_n((u64 *)(regs + off), __ATOMIC_SEQ_CST); }
	void set_reg(u64 off, u64 v) { __atomic_store_n((u64 *)(regs + off), v, __ATOMIC_SEQ_CST); }
};

struct Encoding {
	const char *name;
	u64 raw[4];
	int sync;   // -1 none, 0/1 collection index, 2 the vPE
};

// Every builder against the command layout; the addresses carry low bits
// that the address fields must drop.
TEST_F(ItsFixture, EveryCommandEncodesItsFields)
{
	cols[1].target_address = 0x123456789UL;   // bits below 16 are not part of a target
	its.vlpi_redist_offset = 0x20000;
	vlpi[5] = {nullptr, &vpe, 42, 0, false};
	vlpi[6] = {nullptr, &vpe, 43, 0, true};

	auto run = [&](auto builder, its_cmd_desc desc, int *sync_out) {
		its_command cmd = {};
		void *target = (void *)builder(&its, &cmd, &desc);
		*sync_out = !target ? -1 : target == &cols[0] ? 0 : target == &cols[1] ? 1 : target == &vpe ? 2 : 99;
		return cmd;
	};
	its_cmd_desc d;
	std::vector<std::pair<Encoding, std::pair<its_command, int>>> cases;
	auto add = [&](Encoding e, auto builder, its_cmd_desc desc) {
		int sync;
		its_command cmd = run(builder, desc, &sync);
		cases.push_back({e, {cmd, sync}});
	};
	const u64 dev_word = 0x1234UL << 32;

	d = {}; d.its_mapd_cmd = {&dev, true};
	add({"MAPD", {0x08 | dev_word, 4, 0x40000100UL | 1UL << 63, 0}, -1}, its_build_mapd_cmd, d);
	d = {}; d.its_mapc_cmd = {&cols[1], true};
	add({"MAPC", {0x09, 0, 7 | 0x123450000UL | 1UL << 63, 0}, 1}, its_build_mapc_cmd, d);
	d = {}; d.its_mapc_cmd = {&cols[0], false};
	add({"MAPC invalid", {0x09, 0, 3 | 0x80a0000, 0}, 0}, its_build_mapc_cmd, d);
	d = {}; d.its_mapti_cmd = {&dev, 8200, 5};
	add({"MAPTI", {0x0a | dev_word, 5 | 8200UL << 32, 7, 0}, 1}, its_build_mapti_cmd, d);
	d = {}; d.its_movi_cmd = {&dev, &cols[0], 5};
	add({"MOVI", {0x01 | dev_word, 5, 3, 0}, 1}, its_build_movi_cmd, d);
	d = {}; d.its_event_cmd = {&dev, 5};
	add({"INT", {0x03 | dev_word, 5, 0, 0}, 1}, its_build_int_cmd, d);
	add({"CLEAR", {0x04 | dev_word, 5, 0, 0}, 1}, its_build_clear_cmd, d);
	add({"INV", {0x0c | dev_word, 5, 0, 0}, 1}, its_build_inv_cmd, d);
	add({"DISCARD", {0x0f | dev_word, 5, 0, 0}, 1}, its_build_discard_cmd, d);
	d = {}; d.its_event_cmd = {&dev, 6};
	add({"INV event 6", {0x0c | dev_word, 6, 0, 0}, 0}, its_build_inv_cmd, d);
	d = {}; d.its_invall_cmd = {&cols[1]};
	add({"INVALL", {0x0d, 0, 7, 0}, -1}, its_build_invall_cmd, d);
	d = {}; d.its_vmapp_cmd = {&vpe, &cols[1], true};
	add({"VMAPP", {0x29, 0x55UL << 32, ((0x123456789UL + 0x20000) & 0xffffffff0000UL) | 1UL << 63,
	               15 | 0x48000000UL}, 2},
	    its_build_vmapp_cmd, d);
	d = {}; d.its_vmapti_cmd = {&vpe, &dev, 42, 5, false};
	add({"VMAPTI no doorbell", {0x2a | dev_word, 5 | 0x55UL << 32, 42 | 1023UL << 32, 0}, 2},
	    its_build_vmapti_cmd, d);
	d = {}; d.its_vmapti_cmd = {&vpe, &dev, 43, 6, true};
	add({"VMAPTI doorbell", {0x2a | dev_word, 6 | 0x55UL << 32, 43 | 8300UL << 32, 0}, 2},
	    its_build_vmapti_cmd, d);
	d = {}; d.its_vmovi_cmd = {&vpe, &dev, 5, true};
	add({"VMOVI", {0x21 | dev_word, 5 | 0x55UL << 32, 1 | 8300UL << 32, 0}, 2}, its_build_vmovi_cmd, d);
	d = {}; d.its_vmovp_cmd = {&vpe, &cols[0], 0x9a, 0x3};
	add({"VMOVP", {0x22 | 0x9aUL << 32, 3 | 0x55UL << 32, 0x80a0000 + 0x20000, 0}, 2}, its_build_vmovp_cmd,
	    d);
	d = {}; d.its_vinvall_cmd = {&vpe};
	add({"VINVALL", {0x2d, 0x55UL << 32, 0, 0}, 2}, its_build_vinvall_cmd, d);

	for (auto &[want, got] : cases) {
		SCOPED_TRACE(want.name);
		for (int w = 0; w < 4; w++)
			EXPECT_EQ(got.first.raw[w], want.raw[w]) << "DW" << w;
		EXPECT_EQ(got.second, want.sync);
	}
}

// The ITT size field is log2(entries) - 1: a one-vector device still has a
// two-entry table and encodes 0.
TEST_F(ItsFixture, MapdSizeFollowsTheTableEntries)
{
	struct {
		u32 ites;
		u64 size;
	} table[] = {{2, 0}, {32, 4}, {1024, 9}};
	for (auto c : table) {
		dev.nr_ites = c.ites;
		its_cmd_desc d = {};
		d.its_mapd_cmd = {&dev, true};
		its_command cmd = {};
		its_build_mapd_cmd(&its, &cmd, &d);
		EXPECT_EQ(cmd.raw[1], c.size) << c.ites;
	}
}

// A stand-in ITS: whenever the driver polls (each microsecond delay), it
// reads every posted command, advancing its read pointer, and keeps what it
// read.
struct FakeIts {
	ItsFixture &f;
	std::vector<its_command> seen;

	explicit FakeIts(ItsFixture &fx) : f(fx)
	{
		host_set_udelay_hook([this] {
			for (u64 rd = f.reg(kReadOffset); rd != f.reg(kWriteOffset);
			     rd = (rd + sizeof(its_command)) % ITS_CMD_QUEUE_SZ) {
				seen.push_back(f.queue[rd / sizeof(its_command)]);
				f.set_reg(kReadOffset, (rd + sizeof(its_command)) % ITS_CMD_QUEUE_SZ);
			}
		});
	}
	~FakeIts() { host_set_udelay_hook(nullptr); }
};

// A command in the last slot has its SYNC in slot 0; the wait covers the
// wrapped range and ends once the ITS has read both.
TEST_F(ItsFixture, LastSlotWrapsItsSyncToTheStart)
{
	u64 last = ITS_CMD_QUEUE_SZ - sizeof(its_command);
	its.cmd_write = queue + ITS_CMD_QUEUE_NR_ENTRIES - 1;
	set_reg(kReadOffset, last);
	set_reg(kWriteOffset, last);
	{
		FakeIts fake(*this);
		its_send_inv(&dev, 5);
		EXPECT_EQ(reg(kWriteOffset), sizeof(its_command));
		EXPECT_EQ(reg(kReadOffset), sizeof(its_command));
		ASSERT_EQ(fake.seen.size(), 2u);
		EXPECT_EQ(fake.seen[0].raw[0] & 0xff, 0x0cu);
		EXPECT_EQ(fake.seen[1].raw[0] & 0xff, 0x05u);
		EXPECT_EQ(fake.seen[1].raw[2], cols[1].target_address & 0xffffffff0000UL);
	}
	EXPECT_EQ(its.cmd_write, queue + 1);
	EXPECT_EQ(host_log().find("ITS"), std::string::npos) << host_log();
}

// Commands that name no target (MAPD) go without SYNC; each send waits only
// for what it posted.
TEST_F(ItsFixture, CommandsWithoutTargetGoAlone)
{
	FakeIts fake(*this);
	its_send_mapd(&dev, true);
	its_send_mapc(&its, &cols[0], true);
	its_send_invall(&its, &cols[0]);
	std::vector<u8> ops;
	for (auto &c : fake.seen)
		ops.push_back(c.raw[0] & 0xff);
	EXPECT_EQ(ops, (std::vector<u8>{0x08, 0x09, 0x05, 0x0d}));
	EXPECT_EQ(fake.seen[2].raw[2], 0x80a0000u);
}

// The ring never fills its last slot: with 2047 commands outstanding the
// allocation gives up after about a second of polling.
TEST_F(ItsFixture, RingKeepsOneSlotEmpty)
{
	set_reg(kReadOffset, 0);
	its.cmd_write = queue + ITS_CMD_QUEUE_NR_ENTRIES - 2;
	EXPECT_EQ(its_allocate_entry(&its), queue + ITS_CMD_QUEUE_NR_ENTRIES - 2);
	unsigned long long waited = host_udelay_total();
	EXPECT_EQ(its_allocate_entry(&its), nullptr);
	EXPECT_EQ(host_udelay_total() - waited, 999999u);
	EXPECT_NE(host_log().find("ITS queue not draining\n"), std::string::npos);
	EXPECT_EQ(its.cmd_write, queue + ITS_CMD_QUEUE_NR_ENTRIES - 1);
}

// With one free slot the command goes out without its SYNC, and the slot
// after it stays untouched.
TEST_F(ItsFixture, OneFreeSlotPostsTheCommandAlone)
{
	memset(queue + 11, 0xee, sizeof(its_command));
	its.cmd_write = queue + 10;
	set_reg(kReadOffset, 12 * sizeof(its_command));
	its_send_int(&dev, 5);
	EXPECT_EQ(queue[10].raw[0] & 0xff, 0x03u);
	EXPECT_EQ(queue[11].raw[0], 0xeeeeeeeeeeeeeeeeULL);
	EXPECT_EQ(reg(kWriteOffset), 11 * sizeof(its_command));
	EXPECT_NE(host_log().find("ITS queue not draining\n"), std::string::npos);
	EXPECT_EQ(host_log().find("failed"), std::string::npos);
}

// A queue that needs cleaning cleans each slot it publishes.
TEST_F(ItsFixture, NonCoherentQueueCleansEachSlot)
{
	its.flags |= ITS_FLAGS_CMDQ_NEEDS_FLUSHING;
	FakeIts fake(*this);
	unsigned long before = host_poc_cleans();
	its_send_inv(&dev, 5);
	EXPECT_EQ(host_poc_cleans() - before, 2u);
}

// Completion of [from, to): a plain range is done once the read pointer is
// at or past its end; a wrapped one once it lies in [to, from).
TEST_F(ItsFixture, CompletionOfPlainAndWrappedRanges)
{
	struct {
		u64 from, to, read;
		int result;
	} table[] = {
		{64, 128, 128, 0},   {64, 128, 4096, 0},  {64, 128, 96, -1},
		{65504, 32, 32, 0},  {65504, 32, 0, -1},  {65504, 32, 65504, -1},
		{65472, 0, 0, 0},    {65472, 0, 65472, -1},
	};
	for (auto c : table) {
		set_reg(kReadOffset, c.read);
		host_log().clear();
		EXPECT_EQ(its_wait_for_range_completion(&its, c.from, c.to), c.result)
		    << c.from << " " << c.to << " " << c.read;
		EXPECT_EQ(host_log().find("ITS queue timeout") != std::string::npos, c.result != 0);
	}
}

// --- LPI IDs -----------------------------------------------------------------------

struct LpiIds : ::testing::Test {
	// Empties the free list left by earlier tests.
	void SetUp() override
	{
		u32 base;
		for (u32 n = 1u << 20; n; n /= 2)
			while (!alloc_lpi_range(n, &base)) {
			}
		host_fail_kmalloc_after(-1);
	}
	void TearDown() override { host_fail_kmalloc_after(-1); }
};

TEST_F(LpiIds, TouchingRangesMerge)
{
	ASSERT_EQ(lpi_range_release(8224, 32), 0);
	ASSERT_EQ(lpi_range_release(8192, 32), 0);
	u32 base = 0;
	ASSERT_EQ(alloc_lpi_range(64, &base), 0);
	EXPECT_EQ(base, 8192u);
	EXPECT_EQ(alloc_lpi_range(1, &base), -ENOSPC);
}

TEST_F(LpiIds, FirstFitInIdOrder)
{
	ASSERT_EQ(lpi_range_release(9000, 100), 0);
	ASSERT_EQ(lpi_range_release(8192, 16), 0);
	ASSERT_EQ(lpi_range_release(8500, 64), 0);
	u32 base = 0;
	ASSERT_EQ(alloc_lpi_range(32, &base), 0);
	EXPECT_EQ(base, 8500u);
	ASSERT_EQ(alloc_lpi_range(16, &base), 0);
	EXPECT_EQ(base, 8192u);   // the emptied first range is gone
	ASSERT_EQ(alloc_lpi_range(32, &base), 0);
	EXPECT_EQ(base, 8532u);
	ASSERT_EQ(alloc_lpi_range(100, &base), 0);
	EXPECT_EQ(base, 9000u);
	EXPECT_EQ(alloc_lpi_range(1, &base), -ENOSPC);
}

// 24 wanted, 16 the largest free range: the block shrinks to 12.
TEST_F(LpiIds, BlockShrinksUntilItFits)
{
	ASSERT_EQ(lpi_range_release(8192, 16), 0);
	u32 base = 1;
	int granted = 0;
	unsigned long *bitmap = its_lpi_block_alloc(24, &base, &granted);
	ASSERT_NE(bitmap, nullptr);
	EXPECT_EQ(granted, 12);
	EXPECT_EQ(base, 8192u);
	EXPECT_EQ(bitmap[0], 0u);
	its_lpi_block_free(bitmap, base, granted);
	ASSERT_EQ(alloc_lpi_range(16, &base), 0);
	EXPECT_EQ(base, 8192u);
}

// Nothing free, or no memory for the bitmap: no block, and no ID is lost.
TEST_F(LpiIds, FailedBlockLeavesTheFreeListWhole)
{
	u32 base = 1;
	int granted = 1;
	EXPECT_EQ(its_lpi_block_alloc(8, &base, &granted), nullptr);
	EXPECT_EQ(base, 0u);
	EXPECT_EQ(granted, 0);

	ASSERT_EQ(lpi_range_release(8192, 32), 0);
	host_fail_kmalloc_after(0);
	EXPECT_EQ(its_lpi_block_alloc(32, &base, &granted), nullptr);
	EXPECT_EQ(granted, 0);
	host_fail_kmalloc_after(-1);
	ASSERT_EQ(alloc_lpi_range(32, &base), 0);
	EXPECT_EQ(base, 8192u);
}

TEST_F(LpiIds, ReleaseWithoutMemoryFails)
{
	host_fail_kmalloc_after(0);
	EXPECT_EQ(lpi_range_release(8192, 32), -ENOMEM);
}

} // namespace
