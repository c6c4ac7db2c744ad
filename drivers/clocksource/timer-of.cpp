// The generic set-up of a device-tree timer: map its registers, get and
// enable its clock (giving the rate and the ticks per jiffy), get and
// request its interrupt (per-CPU or not), each by name or by index, and
// give all of it back in reverse order when a step fails.
#include <zorva/clk.h>
#include <zorva/err.h>
#include <zorva/errno.h>
#include <zorva/ioport.h>
#include <zorva/jiffies.h>
#include <zorva/kernel.h>
#include <zorva/of.h>
#include <zorva/of_address.h>
#include <zorva/of_irq.h>
#include <zorva/printk.h>
#include <asm/io.h>
#include "timer-of.h"

namespace {

int base_setup(struct dt_node *np, struct timer_dt_base *b)
{
	void *base;
	if (b->name)
		base = of_io_request_and_map(np, of_property_match_string(np, "reg-names", b->name),
		                             b->name);
	else
		base = of_iomap(np, b->index);
	if (IS_ERR_OR_NULL(base)) {
		printk(KERN_ERR "Failed to iomap (%s)\n", b->name ? b->name : np->full_name);
		b->base = nullptr;
		return base ? (int)PTR_ERR(base) : -ENOMEM;
	}
	b->base = base;
	return 0;
}

void base_release(struct dt_node *np, struct timer_dt_base *b)
{
	__iounmap(b->base);
	// A named window was also reserved.
	struct resource res;
	if (b->name &&
	    !of_address_to_resource(np, of_property_match_string(np, "reg-names", b->name), &res))
		__release_region(&iomem_resource, res.start, resource_size(&res));
	b->base = nullptr;
}

int clk_setup(struct dt_node *np, struct timer_dt_clk *c)
{
	c->clk = c->name ? of_clk_get_by_name(np, c->name) : of_clk_get(np, c->index);
	if (IS_ERR(c->clk)) {
		int ret = (int)PTR_ERR(c->clk);
		printk(KERN_ERR "Failed to get clock for %pOF\n", np);
		c->clk = nullptr;
		return ret;
	}
	int ret = clk_prepare_enable(c->clk);
	if (ret) {
		printk(KERN_ERR "Failed for enable clock for %pOF\n", np);
		goto out_put;
	}
	c->rate = clk_get_rate(c->clk);
	if (!c->rate) {
		printk(KERN_ERR "Failed to get clock rate for %pOF\n", np);
		ret = -EINVAL;
		clk_disable_unprepare(c->clk);
		goto out_put;
	}
	c->period = DIV_ROUND_UP(c->rate, HZ);
	return 0;
out_put:
	clk_put(c->clk);
	c->clk = nullptr;
	return ret;
}

void clk_release(struct timer_dt_clk *c)
{
	clk_disable_unprepare(c->clk);
	clk_put(c->clk);
	c->clk = nullptr;
}

int irq_setup(struct dt_node *np, struct timer_dt *to)
{
	struct timer_dt_irq *i = &to->irq;
	if (i->name) {
		i->irq = of_irq_get_byname(np, i->name);
		if (i->irq < 0) {
			printk(KERN_ERR "Failed to get interrupt %s for %s\n", i->name, np->full_name);
			return i->irq;
		}
	} else {
		i->irq = (int)irq_of_parse_and_map(np, i->index);
	}
	if (!i->irq) {
		printk(KERN_ERR "Failed to map interrupt for %pOF\n", np);
		return -EINVAL;
	}
	int ret = i->percpu ? request_percpu_irq((unsigned int)i->irq, i->handler, np->full_name,
	                                         &to->clkevt)
	                    : request_irq((unsigned int)i->irq, i->handler,
	                                  i->flags ? i->flags : IRQ_REQ_TIMER, np->full_name,
	                                  &to->clkevt);
	if (ret) {
		printk(KERN_ERR "Failed to request irq %d for %pOF\n", i->irq, np);
		return ret;
	}
	to->clkevt.irq = i->irq;
	return 0;
}

void irq_release(struct timer_dt *to)
{
	if (to->irq.percpu)
		free_percpu_irq((unsigned int)to->irq.irq, &to->clkevt);
	else
		free_irq((unsigned int)to->irq.irq, &to->clkevt);
}

} // namespace

extern "C" {

int timer_dt_setup(struct dt_node *np, struct timer_dt *to)
{
	int ret = 0;

	if ((to->flags & TIMER_DT_BASE) && (ret = base_setup(np, &to->base)))
		return ret;
	if ((to->flags & TIMER_DT_CLOCK) && (ret = clk_setup(np, &to->clk)))
		goto out_base;
	if ((to->flags & TIMER_DT_IRQ) && (ret = irq_setup(np, to)))
		goto out_clk;
	if (!to->clkevt.name)
		to->clkevt.name = np->full_name;
	to->np = np;
	return 0;

out_clk:
	if (to->flags & TIMER_DT_CLOCK)
		clk_release(&to->clk);
out_base:
	if (to->flags & TIMER_DT_BASE)
		base_release(np, &to->base);
	return ret;
}

void timer_dt_cleanup(struct timer_dt *to)
{
	if (to->flags & TIMER_DT_IRQ)
		irq_release(to);
	if (to->flags & TIMER_DT_CLOCK)
		clk_release(&to->clk);
	if (to->flags & TIMER_DT_BASE)
		base_release(to->np, &to->base);
}

}
