// The Arm SP804 dual timer and the Integrator/CP timer. One SP804 timer
// counts down over 32 bits as a clock source (and optionally the scheduler
// clock); the other, or a second Integrator/CP node, raises the clock-event
// interrupt, periodic at HZ or one-shot. Their clocks come from the clock
// framework.
#include <zorva/clk.h>
#include <zorva/clockchips.h>
#include <zorva/clocksource.h>
#include <zorva/cpumask.h>
#include <zorva/err.h>
#include <zorva/errno.h>
#include <zorva/interrupt.h>
#include <zorva/jiffies.h>
#include <zorva/of.h>
#include <zorva/of_address.h>
#include <zorva/of_irq.h>
#include <zorva/printk.h>
#include <zorva/sched_clock.h>
#include <asm/io.h>
#include "timer-of.h"

namespace {

// Registers of one timer; the second timer of a pair lies 0x20 above.
constexpr size_t TIMER_LOAD = 0x00;
constexpr size_t TIMER_VALUE = 0x04;
constexpr size_t TIMER_CTRL = 0x08;
constexpr size_t TIMER_INTCLR = 0x0c;
constexpr size_t TIMER_2_BASE = 0x20;

constexpr u32 TIMER_CTRL_ONESHOT = 1U << 0;
constexpr u32 TIMER_CTRL_32BIT = 1U << 1;
constexpr u32 TIMER_CTRL_IE = 1U << 5;
constexpr u32 TIMER_CTRL_PERIODIC = 1U << 6;
constexpr u32 TIMER_CTRL_ENABLE = 1U << 7;

u8 *clkevt_base;
unsigned long clkevt_reload;
u8 *sched_clock_base;

u64 sp804_read()
{
	return ~readl_relaxed(sched_clock_base + TIMER_VALUE);
}

// Prepares and enables the clock and gives its rate; the clock is released
// on failure. A clock without a rate cannot drive a timer.
long clock_rate(struct clk *clk)
{
	int err = clk_prepare(clk);
	if (err) {
		printk(KERN_ERR "sp804: clock failed to prepare: %d\n", err);
		clk_put(clk);
		return -EINVAL;
	}
	err = clk_enable(clk);
	if (err) {
		printk(KERN_ERR "sp804: clock failed to enable: %d\n", err);
		clk_unprepare(clk);
		clk_put(clk);
		return -EINVAL;
	}
	long rate = (long)clk_get_rate(clk);
	if (rate <= 0) {
		printk(KERN_ERR "sp804: clock failed to get rate: %ld\n", rate);
		clk_disable(clk);
		clk_unprepare(clk);
		clk_put(clk);
		return -EINVAL;
	}
	return rate;
}

int clocksource_and_sched_clock_init(u8 *base, const char *name, struct clk *clk,
                                     bool use_sched_clock)
{
	if (!clk) {
		clk = clk_get_sys("sp804", name);
		if (IS_ERR(clk)) {
			printk(KERN_ERR "sp804: clock not found: %d\n", (int)PTR_ERR(clk));
			return (int)PTR_ERR(clk);
		}
	}
	long rate = clock_rate(clk);
	if (rate < 0)
		return -EINVAL;

	// Free-running from the top of the 32-bit range.
	writel(0, base + TIMER_CTRL);
	writel(0xffffffff, base + TIMER_LOAD);
	writel(0xffffffff, base + TIMER_VALUE);
	writel(TIMER_CTRL_32BIT | TIMER_CTRL_ENABLE | TIMER_CTRL_PERIODIC, base + TIMER_CTRL);

	int ret = clocksource_mmio_setup(base + TIMER_VALUE, name, (unsigned long)rate, 200, 32,
	                                 clocksource_mmio_readl_down);
	if (ret)
		return ret;
	if (use_sched_clock) {
		sched_clock_base = base;
		sched_clock_register(sp804_read, 32, (unsigned long)rate);
	}
	return 0;
}

int timer_interrupt(int irq, void *dev_id)
{
	auto *evt = (struct clockevent_device *)dev_id;
	writel(1, clkevt_base + TIMER_INTCLR);
	evt->event_handler(evt);
	return IRQ_RET_HANDLED;
}

int timer_shutdown(struct clockevent_device *evt)
{
	writel(0, clkevt_base + TIMER_CTRL);
	return 0;
}

int set_periodic(struct clockevent_device *evt)
{
	writel(0, clkevt_base + TIMER_CTRL);
	writel((u32)clkevt_reload, clkevt_base + TIMER_LOAD);
	writel(TIMER_CTRL_ENABLE | TIMER_CTRL_PERIODIC | TIMER_CTRL_IE | TIMER_CTRL_32BIT,
	       clkevt_base + TIMER_CTRL);
	return 0;
}

int set_next_event(unsigned long next, struct clockevent_device *evt)
{
	writel((u32)next, clkevt_base + TIMER_LOAD);
	writel(TIMER_CTRL_ENABLE | TIMER_CTRL_IE | TIMER_CTRL_32BIT | TIMER_CTRL_ONESHOT,
	       clkevt_base + TIMER_CTRL);
	return 0;
}

struct clockevent_device sp804_clockevent = {
	.set_next_event = set_next_event,
	.features = CLOCK_EVT_FEAT_PERIODIC | CLOCK_EVT_FEAT_ONESHOT | CLOCK_EVT_FEAT_DYNIRQ,
	.set_state_periodic = set_periodic,
	.set_state_oneshot = timer_shutdown,
	.set_state_shutdown = timer_shutdown,
	.tick_resume = timer_shutdown,
	.rating = 300,
};

int clockevents_init(u8 *base, unsigned int irq, struct clk *clk, const char *name)
{
	if (!clk) {
		clk = clk_get_sys("sp804", name);
		if (IS_ERR(clk)) {
			printk(KERN_ERR "sp804: %s clock not found: %d\n", name, (int)PTR_ERR(clk));
			return (int)PTR_ERR(clk);
		}
	}
	long rate = clock_rate(clk);
	if (rate < 0)
		return -EINVAL;

	struct clockevent_device *evt = &sp804_clockevent;
	clkevt_base = base;
	clkevt_reload = ((unsigned long)rate + HZ / 2) / HZ;
	evt->name = name;
	evt->irq = (int)irq;
	evt->cpumask = cpu_possible_mask;

	writel(0, base + TIMER_CTRL);
	int ret = request_irq(irq, timer_interrupt, IRQ_REQ_TIMER, "timer", evt);
	if (ret)
		return ret;
	clockevents_config_and_register(evt, (u32)rate, 0xf, 0xffffffff);
	return 0;
}

const char *compatible_of(struct dt_node *np)
{
	const char *name = (const char *)of_get_property(np, "compatible", nullptr);
	return name ? name : np->name;
}

} // namespace

extern "C" {

int sp804_dt_init(struct dt_node *np)
{
	static bool initialized;
	const char *name = compatible_of(np);
	u32 irq_num = 0;
	int ret = -EINVAL;

	auto *base = (u8 *)of_iomap(np, 0);
	if (!base)
		return -ENXIO;
	// Both timers quiet until one of them is set up.
	writel(0, base + TIMER_CTRL);
	writel(0, base + TIMER_2_BASE + TIMER_CTRL);

	if (initialized || !of_device_is_available(np)) {
		__iounmap(base);
		return -EINVAL;
	}

	struct clk *clk1 = of_clk_get(np, 0);
	if (IS_ERR(clk1))
		clk1 = nullptr;
	struct clk *clk2 = clk1;
	// Three clocks: the second drives the second timer.
	if (of_count_phandle_with_args(np, "clocks", "#clock-cells") == 3) {
		clk2 = of_clk_get(np, 1);
		if (IS_ERR(clk2)) {
			printk(KERN_ERR "sp804: %s clock not found: %d\n", np->name, (int)PTR_ERR(clk2));
			clk2 = nullptr;
		}
	}

	unsigned int irq = irq_of_parse_and_map(np, 0);
	if (!irq) {
		__iounmap(base);
		return -EINVAL;
	}

	// The clock source first: once either half is registered the mapping
	// stays, since the registered device keeps using it.
	of_property_read_u32(np, "arm,sp804-has-irq", &irq_num);
	if (irq_num == 2) {
		ret = clocksource_and_sched_clock_init(base, name, clk1, true);
		if (!ret)
			ret = clockevents_init(base + TIMER_2_BASE, irq, clk2, name);
	} else {
		ret = clocksource_and_sched_clock_init(base + TIMER_2_BASE, name, clk2, true);
		if (!ret)
			ret = clockevents_init(base, irq, clk1, name);
	}
	if (ret) {
		if (!sched_clock_base)
			__iounmap(base);
		return ret;
	}
	initialized = true;
	return 0;
}

int integrator_cp_dt_init(struct dt_node *np)
{
	static int init_count;
	const char *name = np->name;

	auto *base = (u8 *)of_iomap(np, 0);
	if (!base) {
		printk(KERN_ERR "Failed to iomap\n");
		return -ENXIO;
	}
	struct clk *clk = of_clk_get(np, 0);
	if (IS_ERR(clk)) {
		printk(KERN_ERR "Failed to get clock\n");
		__iounmap(base);
		return (int)PTR_ERR(clk);
	}
	writel(0, base + TIMER_CTRL);

	unsigned int irq = 0;
	if (init_count == 2 || !of_device_is_available(np) ||
	    (init_count == 1 && !(irq = irq_of_parse_and_map(np, 0)))) {
		clk_put(clk);
		__iounmap(base);
		return -EINVAL;
	}
	// The first node counts, the second raises the events; either hands
	// the clock on and releases it when it fails.
	int ret = init_count ? clockevents_init(base, irq, clk, name)
	                     : clocksource_and_sched_clock_init(base, name, clk, false);
	if (ret) {
		__iounmap(base);
		return ret;
	}
	init_count++;
	return 0;
}

}
