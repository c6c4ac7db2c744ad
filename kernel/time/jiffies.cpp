// The tick counter and the clock source made of it: "jiffies", the default
// clock source that timekeeping runs on until a real counter is chosen, and
// "refined-jiffies", the same scaled to a counter's true rate.
#include <zorva/jiffies.h>
#include <zorva/clocksource.h>
#include <zorva/init.h>
#include <zorva/string.h>
#include "timekeeping_internal.h"

extern "C" {

// One 64-bit word under two names; jiffies_64 is the one the timekeeping
// CPU advances.
__attribute__((aligned(64))) volatile u64 jiffies_64 = INITIAL_JIFFIES;
extern volatile unsigned long jiffies __attribute__((alias("jiffies_64")));

u64 get_jiffies_64(void)
{
	return jiffies_64;
}

}

namespace {

// 10,000,000 ns per jiffy, shifted left by 8 so that NTP can adjust it.
constexpr unsigned kJiffiesShift = 8;

u64 jiffies_read(struct clocksource *cs)
{
	return (u64)jiffies;
}

struct clocksource refined_jiffies;

int __init jiffies_clocksource_register(void)
{
	return __clocksource_register_scale(&clocksource_jiffies, 1, 0);
}

} // namespace

core_initcall(jiffies_clocksource_register);

extern "C" {

struct clocksource clocksource_jiffies = {
	.read = jiffies_read,
	.mask = 0xffffffff,
	.mult = (u32)(TICK_NSEC << kJiffiesShift),
	.shift = kJiffiesShift,
	.max_cycles = 10,
	.name = "jiffies",
	.rating = 1,
};

struct clocksource *clocksource_default_clock(void)
{
	return &clocksource_jiffies;
}

int refined_jiffies_register(long cycles_per_second)
{
	refined_jiffies = clocksource_jiffies;
	refined_jiffies.name = "refined-jiffies";
	refined_jiffies.rating++;

	u64 cycles_per_tick = ((u64)cycles_per_second + HZ / 2) / HZ;
	u64 hz8 = (((u64)cycles_per_second << 8) + cycles_per_tick / 2) / cycles_per_tick;
	u64 ns_per_tick = (((u64)NSEC_PER_SEC << 8) + hz8 / 2) / (u32)hz8;
	refined_jiffies.mult = (u32)(ns_per_tick << kJiffiesShift);
	return __clocksource_register_scale(&refined_jiffies, 1, 0);
}

}
