// Register logic of the timer drivers against plain memory standing in for
// the registers: the architected timer's event-stream trigger, the choice
// of memory-mapped frame from the firmware's access grants, the frame
// counter from its halves, and the memory-mapped clock sources' readers.
#include <cstring>
#include <gtest/gtest.h>
#include "support/host_services.h"
#include "support/host_support.h"
#include <zorva/clocksource.h>
#include <zorva/errno.h>
#include "../../drivers/clocksource/arm_arch_timer_internal.h"

TEST(ArchTimer, EventStreamTriggerRoundsTheDivisorToTheNearestPowerOfTwo)
{
	struct {
		u32 rate, trigger;
	} cases[] = {
		{100000000, 13}, // divisor 10000: 2^13 is nearer than 2^14
		{50000000, 12},  // divisor 5000
		{1000000000, 15}, // divisor 100000: 17, clamped
		{62500000, 13},  // divisor 6250: 0b1100001101010, the bit below the top set
		{24000000, 11},  // divisor 2400
		{10000, 1},      // divisor 1
		{9999, 0},       // divisor 0
	};
	for (auto &c : cases)
		EXPECT_EQ(arch_timer_evtstrm_trigger(c.rate), c.trigger) << c.rate;
}

namespace {

// A control frame in memory: what is written to CNTACR reads back masked
// by what the test says the firmware grants.
struct ControlFrame {
	alignas(8) u8 regs[0x1000] = {};
	void set_cnttidr(u32 v) { std::memcpy(regs + CNTTIDR, &v, 4); }
	u32 cntacr(unsigned int n) const
	{
		u32 v;
		std::memcpy(&v, regs + CNTACR(n), 4);
		return v;
	}
};

struct arch_timer_mem frames_valid(std::initializer_list<unsigned int> valid)
{
	struct arch_timer_mem mem = {};
	for (unsigned int n : valid)
		mem.frame[n].valid = true;
	return mem;
}

} // namespace

TEST(ArchTimer, FramePickPrefersTheFirstVirtualFrameElseTheLastPhysicalOne)
{
	ControlFrame ctl;
	bool virt = true;

	// No frame has a virtual timer: the last valid one (frames 1 and 5
	// valid, 7 not) is used physically, and every valid frame was asked
	// for all six access bits.
	struct arch_timer_mem mem = frames_valid({1, 5});
	EXPECT_EQ(arch_timer_mem_frame_pick(&mem, ctl.regs, &virt), &mem.frame[5]);
	EXPECT_FALSE(virt);
	EXPECT_EQ(ctl.cntacr(1), 0x3fU);
	EXPECT_EQ(ctl.cntacr(5), 0x3fU);
	EXPECT_EQ(ctl.cntacr(7), 0U);

	// Frames 3 and 6 have virtual timers (CNTTIDR bit 4n+1): the first wins.
	ctl.set_cnttidr((1U << 13) | (1U << 25));
	mem = frames_valid({0, 3, 6});
	virt = false;
	EXPECT_EQ(arch_timer_mem_frame_pick(&mem, ctl.regs, &virt), &mem.frame[3]);
	EXPECT_TRUE(virt);

	// A virtual timer on an invalid frame does not count.
	mem = frames_valid({0, 6});
	ctl.set_cnttidr(1U << 13);
	EXPECT_EQ(arch_timer_mem_frame_pick(&mem, ctl.regs, &virt), &mem.frame[6]);
	EXPECT_FALSE(virt);

	// No valid frame at all.
	mem = frames_valid({});
	EXPECT_EQ(arch_timer_mem_frame_pick(&mem, ctl.regs, &virt), nullptr);
}

TEST(ArchTimer, FrameCounterJoinsItsHalves)
{
	alignas(8) u8 frame[0x40] = {};
	u32 lo = 0xfffffff0, hi = 0x12;
	std::memcpy(frame + CNTVCT_LO, &lo, 4);
	std::memcpy(frame + CNTVCT_HI, &hi, 4);
	EXPECT_EQ(arch_timer_mem_frame_counter(frame), 0x12fffffff0ULL);
}

namespace {
struct clocksource *registered;
u32 registered_hz;
} // namespace

// The clock-source core, as far as the memory-mapped set-up calls it.
extern "C" int __clocksource_register_scale(struct clocksource *cs, u32 scale, u32 freq)
{
	registered = cs;
	registered_hz = scale * freq;
	return 0;
}

TEST(ClocksourceMmio, ReadersCountUpWhateverTheRegisterDoes)
{
	alignas(8) u32 reg = 0;
	struct {
		u64 (*read)(struct clocksource *);
		unsigned int bits;
		u32 value;
		u64 expect;
	} cases[] = {
		{clocksource_mmio_readl_up, 32, 0x89abcdef, 0x89abcdef},
		{clocksource_mmio_readl_down, 32, 0xfffffffe, 1},
		{clocksource_mmio_readl_down, 32, 0, 0xffffffff},
		{clocksource_mmio_readw_up, 16, 0x1234, 0x1234},
		{clocksource_mmio_readw_down, 16, 0xfffe, 1},
		{clocksource_mmio_readw_down, 16, 0, 0xffff},
	};
	for (auto &c : cases) {
		registered = nullptr;
		ASSERT_EQ(clocksource_mmio_setup(&reg, "mmio", 1000000, 200, c.bits, c.read), 0);
		ASSERT_NE(registered, nullptr);
		EXPECT_EQ(registered_hz, 1000000U);
		EXPECT_EQ(registered->mask, CLOCKSOURCE_MASK(c.bits));
		EXPECT_EQ(registered->rating, 200);
		EXPECT_TRUE(registered->flags & CLOCK_SOURCE_IS_CONTINUOUS);
		reg = c.value;
		EXPECT_EQ(registered->read(registered), c.expect) << c.bits << " " << c.value;
	}
}

TEST(ClocksourceMmio, WidthsOutsideSixteenToSixtyFourAreRefused)
{
	u32 reg = 0;
	registered = nullptr;
	EXPECT_EQ(clocksource_mmio_setup(&reg, "mmio", 1000, 100, 15, clocksource_mmio_readl_up), -EINVAL);
	EXPECT_EQ(clocksource_mmio_setup(&reg, "mmio", 1000, 100, 65, clocksource_mmio_readl_up), -EINVAL);
	EXPECT_EQ(registered, nullptr);
	EXPECT_EQ(clocksource_mmio_setup(&reg, "mmio", 1000, 100, 64, clocksource_mmio_readl_up), 0);
}
