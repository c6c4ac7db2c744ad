// The architected timer's memory-mapped frames: the "arm,armv7-timer-mem"
// device-tree probe, the choice of frame, and the frame's clock event device
// ("arch_mem_timer", for all CPUs) and counter. A system without the
// system-register timer counts with the frame; with both, the frame is one
// more clock event device beside the per-CPU ones.
#include <zorva/arm_arch_timer.h>
#include <zorva/clockchips.h>
#include <zorva/cpumask.h>
#include <zorva/errno.h>
#include <zorva/gfp.h>
#include <zorva/interrupt.h>
#include <zorva/ioport.h>
#include <zorva/of.h>
#include <zorva/of_address.h>
#include <zorva/of_irq.h>
#include <zorva/printk.h>
#include <zorva/slab.h>
#include <asm/arch_timer.h>
#include <asm/io.h>
#include <asm/pgtable.h>
#include "arm_arch_timer_internal.h"

namespace {

const struct dt_match_entry arch_timer_of_match[] = {
	{.compatible = "arm,armv7-timer"},
	{.compatible = "arm,armv8-timer"},
	{},
};

const struct dt_match_entry arch_timer_mem_of_match[] = {
	{.compatible = "arm,armv7-timer-mem"},
	{},
};

// The frame's clock event device and its registers.
struct arch_timer_frame {
	struct clockevent_device evt;
	u8 *base;
};

// The frame whose counter the kernel reads when it has no system registers.
u8 *arch_counter_base;

constexpr size_t ctl_reg(bool virt) { return virt ? CNTV_CTL : CNTP_CTL; }
constexpr size_t tval_reg(bool virt) { return virt ? CNTV_TVAL : CNTP_TVAL; }

struct arch_timer_frame *frame_of(struct clockevent_device *clk)
{
	return container_of(clk, struct arch_timer_frame, evt);
}

template <bool Virt> int frame_handler(int irq, void *dev_id)
{
	auto *t = (struct arch_timer_frame *)dev_id;
	u32 ctrl = readl_relaxed(t->base + ctl_reg(Virt));
	if (!(ctrl & ARCH_TIMER_CTRL_IT_STAT))
		return IRQ_RET_NONE;
	writel_relaxed(ctrl | ARCH_TIMER_CTRL_IT_MASK, t->base + ctl_reg(Virt));
	t->evt.event_handler(&t->evt);
	return IRQ_RET_HANDLED;
}

template <bool Virt> int frame_shutdown(struct clockevent_device *clk)
{
	u8 *base = frame_of(clk)->base;
	u32 ctrl = readl_relaxed(base + ctl_reg(Virt));
	writel_relaxed(ctrl & ~ARCH_TIMER_CTRL_ENABLE, base + ctl_reg(Virt));
	return 0;
}

template <bool Virt> int frame_set_next_event(unsigned long evt, struct clockevent_device *clk)
{
	u8 *base = frame_of(clk)->base;
	u32 ctrl = readl_relaxed(base + ctl_reg(Virt));
	ctrl |= ARCH_TIMER_CTRL_ENABLE;
	ctrl &= ~ARCH_TIMER_CTRL_IT_MASK;
	writel_relaxed((u32)evt, base + tval_reg(Virt));
	writel_relaxed(ctrl, base + ctl_reg(Virt));
	return 0;
}

// The frame's clock event device. The interrupt is requested before the
// device is registered, so a failure leaves nothing registered behind.
int frame_clockevent_register(u8 *base, int irq)
{
	auto *t = (struct arch_timer_frame *)kzalloc(sizeof(struct arch_timer_frame), GFP_KERNEL);
	if (!t)
		return -ENOMEM;
	t->base = base;
	struct clockevent_device *clk = &t->evt;
	clk->features = CLOCK_EVT_FEAT_ONESHOT | CLOCK_EVT_FEAT_DYNIRQ;
	clk->name = "arch_mem_timer";
	clk->rating = 400;
	clk->cpumask = cpu_possible_mask;
	clk->irq = irq;
	bool virt = arch_timer_mem_use_virtual;
	clk->set_state_shutdown = virt ? frame_shutdown<true> : frame_shutdown<false>;
	clk->set_state_oneshot_stopped = clk->set_state_shutdown;
	clk->set_next_event = virt ? frame_set_next_event<true> : frame_set_next_event<false>;
	clk->set_state_shutdown(clk);

	int ret = request_irq((unsigned int)irq, virt ? frame_handler<true> : frame_handler<false>,
	                      IRQ_REQ_TIMER, "arch_mem_timer", t);
	if (ret) {
		printk(KERN_ERR "arch_timer: Failed to request mem timer irq\n");
		kfree(t);
		return ret;
	}
	clockevents_config_and_register(clk, arch_timer_rate, 0xf, 0x7fffffff);
	return 0;
}

// The best frame of the timer, with the control frame mapped for the
// choice; sets the frame's virtual or physical use.
struct arch_timer_mem_frame *find_best_frame(struct arch_timer_mem *mem)
{
	void *cntctlbase = __ioremap(mem->cntctlbase, mem->size, PROT_DEVICE_nGnRE);
	if (!cntctlbase) {
		printk(KERN_ERR "arch_timer: Can't map CNTCTLBase @ %pa\n", &mem->cntctlbase);
		return nullptr;
	}
	struct arch_timer_mem_frame *frame =
		arch_timer_mem_frame_pick(mem, cntctlbase, &arch_timer_mem_use_virtual);
	__iounmap(cntctlbase);
	if (!frame)
		printk(KERN_ERR "arch_timer: Unable to find a suitable frame in timer @ %pa\n",
		       &mem->cntctlbase);
	return frame;
}

// The frames of a "arm,armv7-timer-mem" node, by their frame numbers.
int frames_from_dt(struct dt_node *np, struct arch_timer_mem *mem)
{
	struct dt_node *frame_node;
	struct resource res;

	for_each_available_child_of_node(np, frame_node) {
		u32 n;
		int err = -EINVAL;
		if (of_property_read_u32(frame_node, "frame-number", &n)) {
			printk(KERN_ERR "arch_timer: [Firmware Bug]: Missing frame-number.\n");
		} else if (n >= ARCH_TIMER_MEM_MAX_FRAMES) {
			printk(KERN_ERR "arch_timer: [Firmware Bug]: Wrong frame-number, only 0-%u are "
			                "permitted.\n",
			       ARCH_TIMER_MEM_MAX_FRAMES - 1);
		} else if (mem->frame[n].valid) {
			printk(KERN_ERR "arch_timer: [Firmware Bug]: Duplicated frame-number.\n");
		} else {
			err = of_address_to_resource(frame_node, 0, &res);
		}
		if (err) {
			of_node_put(frame_node);
			return err;
		}
		struct arch_timer_mem_frame *frame = &mem->frame[n];
		frame->cntbase = res.start;
		frame->size = resource_size(&res);
		frame->phys_irq = (int)irq_of_parse_and_map(frame_node, 0);
		frame->virt_irq = (int)irq_of_parse_and_map(frame_node, 1);
		frame->valid = true;
	}
	return 0;
}

} // namespace

extern "C" {

bool arch_timer_mem_needs_probing(void)
{
	const unsigned int both = ARCH_TIMER_TYPE_CP15 | ARCH_TIMER_TYPE_MEM;
	if ((arch_timers_present & both) == both)
		return false;
	struct dt_node *dn = of_find_matching_node(
		nullptr, (arch_timers_present & ARCH_TIMER_TYPE_CP15) ? arch_timer_mem_of_match
		                                                      : arch_timer_of_match);
	bool needs = dn && of_device_is_available(dn);
	of_node_put(dn);
	return needs;
}

u64 arch_timer_mem_counter_read(void)
{
	return arch_counter_base ? arch_timer_mem_frame_counter(arch_counter_base) : 0;
}

u32 arch_timer_mem_frame_get_cntfrq(struct arch_timer_mem_frame *frame)
{
	void *base = __ioremap(frame->cntbase, frame->size, PROT_DEVICE_nGnRE);
	if (!base) {
		printk(KERN_ERR "arch_timer: Unable to map frame @ %pa\n", &frame->cntbase);
		return 0;
	}
	u32 rate = readl_relaxed((u8 *)base + CNTFRQ);
	__iounmap(base);
	return rate;
}

struct arch_timer_mem_frame *arch_timer_mem_find_best_frame(struct arch_timer_mem *mem)
{
	return find_best_frame(mem);
}

int arch_timer_mem_frame_register(struct arch_timer_mem_frame *frame)
{
	bool virt = arch_timer_mem_use_virtual;
	int irq = virt ? frame->virt_irq : frame->phys_irq;
	if (!irq) {
		printk(KERN_ERR "arch_timer: Frame missing %s irq.\n", virt ? "virt" : "phys");
		return -EINVAL;
	}
	if (!__request_region(&iomem_resource, frame->cntbase, frame->size, "arch_mem_timer", 0))
		return -EBUSY;
	auto *base = (u8 *)__ioremap(frame->cntbase, frame->size, PROT_DEVICE_nGnRE);
	if (!base) {
		printk(KERN_ERR "arch_timer: Can't map frame's registers\n");
		__release_region(&iomem_resource, frame->cntbase, frame->size);
		return -ENXIO;
	}
	int ret = frame_clockevent_register(base, irq);
	if (ret) {
		__iounmap(base);
		__release_region(&iomem_resource, frame->cntbase, frame->size);
		return ret;
	}
	arch_counter_base = base;
	arch_timers_present |= ARCH_TIMER_TYPE_MEM;
	return 0;
}

int arch_timer_mem_dt_init(struct dt_node *np)
{
	struct resource res;
	auto *mem = (struct arch_timer_mem *)kzalloc(sizeof(struct arch_timer_mem), GFP_KERNEL);
	if (!mem)
		return -ENOMEM;

	int ret = of_address_to_resource(np, 0, &res);
	if (ret)
		goto out;
	mem->cntctlbase = res.start;
	mem->size = resource_size(&res);
	ret = frames_from_dt(np, mem);
	if (ret)
		goto out;

	{
		struct arch_timer_mem_frame *frame = find_best_frame(mem);
		if (!frame) {
			ret = -EINVAL;
			goto out;
		}
		arch_timer_rate_configure(arch_timer_mem_frame_get_cntfrq(frame), np);
		ret = arch_timer_mem_frame_register(frame);
	}
	// The system-register probe still to come finishes the probe.
	if (!ret && !arch_timer_mem_needs_probing())
		ret = arch_timer_common_init();
out:
	kfree(mem);
	return ret;
}

}
