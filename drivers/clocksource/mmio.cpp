// Clock sources over a single memory-mapped counter register, for the
// simple timers whose counter is one 16- or 32-bit register counting up or
// down.
#include <zorva/clocksource.h>
#include <zorva/errno.h>
#include <zorva/gfp.h>
#include <zorva/kernel.h>
#include <zorva/slab.h>
#include <asm/io.h>

namespace {

struct clocksource_mmio {
	void *reg;
	struct clocksource clksrc;
};

const void *reg_of(struct clocksource *cs)
{
	return container_of(cs, struct clocksource_mmio, clksrc)->reg;
}

} // namespace

extern "C" {

u64 clocksource_mmio_readl_up(struct clocksource *cs)
{
	return (u64)readl_relaxed(reg_of(cs));
}

u64 clocksource_mmio_readl_down(struct clocksource *cs)
{
	return ~(u64)readl_relaxed(reg_of(cs)) & cs->mask;
}

u64 clocksource_mmio_readw_up(struct clocksource *cs)
{
	return (u64)readw_relaxed(reg_of(cs));
}

u64 clocksource_mmio_readw_down(struct clocksource *cs)
{
	return ~(u64)readw_relaxed(reg_of(cs)) & cs->mask;
}

int clocksource_mmio_setup(void *base, const char *name, unsigned long hz, int rating,
                           unsigned int bits, u64 (*read)(struct clocksource *cs))
{
	if (bits > 64 || bits < 16)
		return -EINVAL;
	auto *cs = (struct clocksource_mmio *)kzalloc(sizeof(struct clocksource_mmio), GFP_KERNEL);
	if (!cs)
		return -ENOMEM;
	cs->reg = base;
	cs->clksrc.name = name;
	cs->clksrc.rating = rating;
	cs->clksrc.read = read;
	cs->clksrc.mask = CLOCKSOURCE_MASK(bits);
	cs->clksrc.flags = CLOCK_SOURCE_IS_CONTINUOUS;
	return clocksource_register_hz(&cs->clksrc, (u32)hz);
}

}
