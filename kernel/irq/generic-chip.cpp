// Generic interrupt chips: the ready-made register operations of simple
// controllers, their set-up for a fixed range of numbers or for the
// interrupts of a domain grouped into chips of N, and the system-core hooks
// that walk every generic chip at suspend, resume and shutdown.
#include <zorva/irq_generic_chip.h>
#include <zorva/irqdomain.h>
#include <zorva/irqdesc.h>
#include <zorva/interrupt.h>
#include <zorva/device.h>
#include <zorva/syscore_ops.h>
#include <zorva/slab.h>
#include <zorva/errno.h>
#include <zorva/kernel.h>
#include <zorva/bitops.h>
#include <zorva/init.h>
#include <asm/io.h>
#include "internals.h"

namespace {

LIST_HEAD(gc_list);
DEFINE_RAW_SPINLOCK(gc_lock);
struct lockdep_class_key irq_nested_lock_class;

u32 be_read(void *addr) { return __builtin_bswap32(readl(addr)); }
void be_write(u32 val, void *addr) { writel(__builtin_bswap32(val), addr); }

void gc_write(struct irq_generic_chip *gc, u32 val, unsigned long reg)
{
	void *addr = (char *)gc->reg_base + reg;
	if (gc->reg_write)
		gc->reg_write(val, addr);
	else
		writel(val, addr);
}

u32 gc_read(struct irq_generic_chip *gc, unsigned long reg)
{
	void *addr = (char *)gc->reg_base + reg;
	return gc->reg_read ? gc->reg_read(addr) : readl(addr);
}

struct gc_guard {
	explicit gc_guard(struct irq_generic_chip *gc) : gc_(gc) { raw_spin_lock(&gc_->lock); }
	~gc_guard() { raw_spin_unlock(&gc_->lock); }
	gc_guard(const gc_guard &) = delete;
	gc_guard &operator=(const gc_guard &) = delete;
	struct irq_generic_chip *gc_;
};

struct irq_generic_chip *gc_of(struct irq_data *d) { return (struct irq_generic_chip *)d->chip_data; }

// Which copy of the mask register each chip type uses, optionally read
// from the hardware.
void init_mask_cache(struct irq_generic_chip *gc, unsigned int flags)
{
	struct irq_generic_chip_type *ct = gc->chip_types;
	u32 *shadow = &gc->mask_shadow;
	unsigned long reg = ct->regs.mask;

	for (unsigned int i = 0; i < gc->num_ct; i++) {
		if (flags & GC_MASK_CACHE_PER_TYPE) {
			shadow = &ct[i].mask_shadow_own;
			reg = ct[i].regs.mask;
		}
		ct[i].mask_in_use = shadow;
		if (flags & GC_INIT_MASK_CACHE)
			*shadow = gc_read(gc, reg);
	}
}

void init_generic_chip(struct irq_generic_chip *gc, const char *name, int num_ct, unsigned int irq_base,
                       void *reg_base, irq_flow_handler_t handler)
{
	raw_spin_lock_init(&gc->lock);
	gc->num_ct = (unsigned int)num_ct;
	gc->irq_base = irq_base;
	gc->reg_base = reg_base;
	gc->chip_types->chip.name = name;
	gc->chip_types->handler = handler;
}

void use_nested_lock_class(unsigned int irq)
{
	struct irq_desc *desc = irq_to_desc(irq);
	if (desc)
		__raw_spin_lock_init(&desc->lock, "&desc->lock", &irq_nested_lock_class);
}

// The register bit of an interrupt: the chip computes it, or it is the
// interrupt's position in the chip.
void set_mask_bit(struct irq_data *d, struct irq_chip *chip, unsigned int bit)
{
	if (chip->calc_mask)
		chip->calc_mask(d);
	else
		d->mask = 1U << bit;
}

// The data of the interrupt a chip's system-core hook is called with.
struct irq_data *gc_hook_data(struct irq_generic_chip *gc)
{
	if (!gc->domain)
		return irq_get_irq_data(gc->irq_base);
	if (!gc->mapped_bits)
		return nullptr;
	unsigned int virq = irq_find_mapping(gc->domain, gc->irq_base + __ffs(gc->mapped_bits));
	return virq ? irq_get_irq_data(virq) : nullptr;
}

struct gc_devres {
	struct irq_generic_chip *gc;
	u32 msk;
	unsigned int clr, set;
};

void gc_devres_release(struct device *, void *res)
{
	auto *dr = (struct gc_devres *)res;
	irq_remove_generic_chip(dr->gc, dr->msk, dr->clr, dr->set);
}

} // namespace

extern "C" {

void irq_gc_mask_set_bit(struct irq_data *d)
{
	struct irq_generic_chip *gc = gc_of(d);
	struct irq_generic_chip_type *ct = irq_data_get_chip_type(d);
	gc_guard guard(gc);

	*ct->mask_in_use |= d->mask;
	gc_write(gc, *ct->mask_in_use, ct->regs.mask);
}

void irq_gc_mask_clr_bit(struct irq_data *d)
{
	struct irq_generic_chip *gc = gc_of(d);
	struct irq_generic_chip_type *ct = irq_data_get_chip_type(d);
	gc_guard guard(gc);

	*ct->mask_in_use &= ~d->mask;
	gc_write(gc, *ct->mask_in_use, ct->regs.mask);
}

void irq_gc_disable_reg_mask(struct irq_data *d)
{
	struct irq_generic_chip *gc = gc_of(d);
	struct irq_generic_chip_type *ct = irq_data_get_chip_type(d);
	gc_guard guard(gc);

	gc_write(gc, d->mask, ct->regs.disable);
	*ct->mask_in_use &= ~d->mask;
}

void irq_gc_enable_reg_unmask(struct irq_data *d)
{
	struct irq_generic_chip *gc = gc_of(d);
	struct irq_generic_chip_type *ct = irq_data_get_chip_type(d);
	gc_guard guard(gc);

	gc_write(gc, d->mask, ct->regs.enable);
	*ct->mask_in_use |= d->mask;
}

void irq_gc_ack_set_bit(struct irq_data *d)
{
	struct irq_generic_chip *gc = gc_of(d);
	gc_guard guard(gc);
	gc_write(gc, d->mask, irq_data_get_chip_type(d)->regs.ack);
}

void irq_gc_ack_clear_bit(struct irq_data *d)
{
	struct irq_generic_chip *gc = gc_of(d);
	gc_guard guard(gc);
	gc_write(gc, ~d->mask, irq_data_get_chip_type(d)->regs.ack);
}

void irq_gc_disable_and_ack(struct irq_data *d)
{
	struct irq_generic_chip *gc = gc_of(d);
	struct irq_generic_chip_type *ct = irq_data_get_chip_type(d);
	gc_guard guard(gc);

	gc_write(gc, d->mask, ct->regs.disable);
	*ct->mask_in_use &= ~d->mask;
	gc_write(gc, d->mask, ct->regs.ack);
}

void irq_gc_eoi_bit(struct irq_data *d)
{
	struct irq_generic_chip *gc = gc_of(d);
	gc_guard guard(gc);
	gc_write(gc, d->mask, irq_data_get_chip_type(d)->regs.eoi);
}

int irq_gc_wake(struct irq_data *d, unsigned int on)
{
	struct irq_generic_chip *gc = gc_of(d);

	if (!(d->mask & gc->wake_capable))
		return -EINVAL;
	gc_guard guard(gc);
	if (on)
		gc->wake_armed |= d->mask;
	else
		gc->wake_armed &= ~d->mask;
	return 0;
}

void irq_gc_nothing(struct irq_data *) {}

struct irq_generic_chip *irq_alloc_generic_chip(const char *name, int num_ct, unsigned int irq_base,
                                                void *reg_base, irq_flow_handler_t handler)
{
	size_t size = sizeof(struct irq_generic_chip) + (size_t)num_ct * sizeof(struct irq_generic_chip_type);
	auto *gc = (struct irq_generic_chip *)kzalloc(size, GFP_KERNEL);

	if (gc)
		init_generic_chip(gc, name, num_ct, irq_base, reg_base, handler);
	return gc;
}

void irq_setup_generic_chip(struct irq_generic_chip *gc, u32 msk, unsigned int flags, unsigned int clr,
                            unsigned int set)
{
	struct irq_generic_chip_type *ct = gc->chip_types;
	unsigned long irqflags;
	unsigned int i;

	raw_spin_lock_irqsave(&gc_lock, irqflags);
	list_add_tail(&gc->list, &gc_list);
	raw_spin_unlock_irqrestore(&gc_lock, irqflags);

	init_mask_cache(gc, flags);
	for (i = gc->irq_base; msk; msk >>= 1, i++) {
		if (!(msk & 1))
			continue;
		if (flags & GC_INIT_NESTED_LOCK)
			use_nested_lock_class(i);
		if (!(flags & GC_NO_MASK)) {
			struct irq_data *d = irq_get_irq_data(i);
			if (d)
				set_mask_bit(d, &ct->chip, i - gc->irq_base);
		}
		irq_set_chip_and_handler(i, &ct->chip, ct->handler);
		irq_set_chip_data(i, gc);
		irq_modify_status(i, clr, set);
	}
	gc->irq_cnt = i - gc->irq_base;
}

void irq_remove_generic_chip(struct irq_generic_chip *gc, u32 msk, unsigned int clr, unsigned int set)
{
	unsigned long irqflags;

	raw_spin_lock_irqsave(&gc_lock, irqflags);
	list_del(&gc->list);
	raw_spin_unlock_irqrestore(&gc_lock, irqflags);

	for (unsigned int i = gc->irq_base; msk; msk >>= 1, i++) {
		if (!(msk & 1))
			continue;
		irq_set_handler(i, nullptr);
		irq_set_chip(i, &no_irq_chip);
		irq_set_chip_data(i, nullptr);
		irq_modify_status(i, clr, set);
	}
}

int irq_setup_alt_chip(struct irq_data *d, unsigned int type)
{
	struct irq_generic_chip *gc = gc_of(d);
	struct irq_generic_chip_type *ct = gc->chip_types;

	for (unsigned int i = 0; i < gc->num_ct; i++, ct++) {
		if (ct->type & type) {
			d->chip = &ct->chip;
			irq_data_to_desc(d)->handle_irq = ct->handler;
			return 0;
		}
	}
	return -EINVAL;
}

int __irq_alloc_domain_generic_chips(struct irq_domain *d, int irqs_per_chip, int num_ct, const char *name,
                                     irq_flow_handler_t handler, unsigned int clr, unsigned int set,
                                     unsigned int gcflags)
{
	if (d->gc)
		return -EBUSY;
	if (irqs_per_chip <= 0)
		return -EINVAL;
	unsigned int numchips = DIV_ROUND_UP(d->revmap_size, (unsigned int)irqs_per_chip);
	if (!numchips)
		return -EINVAL;

	size_t gc_size = sizeof(struct irq_generic_chip) + (size_t)num_ct * sizeof(struct irq_generic_chip_type);
	size_t head = sizeof(struct irq_domain_generic_chips) + numchips * sizeof(struct irq_generic_chip *);
	head = ALIGN(head, __alignof__(struct irq_generic_chip));
	gc_size = ALIGN(gc_size, __alignof__(struct irq_generic_chip));
	char *block = (char *)kzalloc(head + numchips * gc_size, GFP_KERNEL);
	if (!block)
		return -ENOMEM;

	auto *dgc = (struct irq_domain_generic_chips *)block;
	dgc->per_chip = (u32)irqs_per_chip;
	dgc->num_chips = numchips;
	dgc->set_flags = set;
	dgc->clear_flags = clr;
	dgc->setup_flags = gcflags;
	d->gc = dgc;

	char *next = block + head;
	for (unsigned int i = 0; i < numchips; i++, next += gc_size) {
		auto *gc = (struct irq_generic_chip *)next;
		unsigned long irqflags;

		dgc->gc[i] = gc;
		init_generic_chip(gc, name, num_ct, i * (unsigned int)irqs_per_chip, nullptr, handler);
		gc->domain = d;
		if (gcflags & GC_BE_IO) {
			gc->reg_read = be_read;
			gc->reg_write = be_write;
		}
		raw_spin_lock_irqsave(&gc_lock, irqflags);
		list_add_tail(&gc->list, &gc_list);
		raw_spin_unlock_irqrestore(&gc_lock, irqflags);
	}
	return 0;
}

struct irq_generic_chip *irq_get_domain_generic_chip(struct irq_domain *d, unsigned int hw_irq)
{
	struct irq_domain_generic_chips *dgc = d->gc;

	if (!dgc)
		return nullptr;
	unsigned int idx = hw_irq / dgc->per_chip;
	return idx < dgc->num_chips ? dgc->gc[idx] : nullptr;
}

int irq_generic_chip_map(struct irq_domain *d, unsigned int virq, unsigned long hw_irq)
{
	struct irq_domain_generic_chips *dgc = d->gc;

	if (!dgc)
		return -ENODEV;
	unsigned long idx = hw_irq / dgc->per_chip;
	if (idx >= dgc->num_chips)
		return -EINVAL;
	struct irq_generic_chip *gc = dgc->gc[idx];
	unsigned int bit = (unsigned int)(hw_irq % dgc->per_chip);

	if (test_bit(bit, &gc->excluded_bits))
		return -ENOTSUPP;
	if (test_bit(bit, &gc->mapped_bits))
		return -EBUSY;

	struct irq_generic_chip_type *ct = gc->chip_types;
	if (!gc->mapped_bits) {
		unsigned long irqflags;
		raw_spin_lock_irqsave(&gc->lock, irqflags);
		init_mask_cache(gc, dgc->setup_flags);
		raw_spin_unlock_irqrestore(&gc->lock, irqflags);
	}
	set_bit(bit, &gc->mapped_bits);
	if (dgc->setup_flags & GC_INIT_NESTED_LOCK)
		use_nested_lock_class(virq);

	struct irq_data *data = irq_domain_get_irq_data(d, virq);
	if (!(dgc->setup_flags & GC_NO_MASK))
		set_mask_bit(data, &ct->chip, bit);
	irq_domain_set_info(d, virq, hw_irq, &ct->chip, gc, ct->handler, nullptr, nullptr);
	irq_modify_status(virq, dgc->clear_flags, dgc->set_flags);
	return 0;
}

void irq_generic_chip_unmap(struct irq_domain *d, unsigned int virq)
{
	struct irq_data *data = irq_domain_get_irq_data(d, virq);
	struct irq_domain_generic_chips *dgc = d->gc;

	if (!data || !dgc)
		return;
	unsigned long hw_irq = data->hwirq;
	unsigned long idx = hw_irq / dgc->per_chip;
	if (idx >= dgc->num_chips)
		return;
	clear_bit(hw_irq % dgc->per_chip, &dgc->gc[idx]->mapped_bits);
	irq_domain_set_info(d, virq, hw_irq, &no_irq_chip, nullptr, nullptr, nullptr, nullptr);
}

// A removed domain takes its chips along: nothing may reach them through
// the chip list afterwards.
void irq_domain_release_generic_chips(struct irq_domain *d)
{
	struct irq_domain_generic_chips *dgc = d->gc;
	unsigned long irqflags;

	if (!dgc)
		return;
	raw_spin_lock_irqsave(&gc_lock, irqflags);
	for (unsigned int i = 0; i < dgc->num_chips; i++)
		list_del(&dgc->gc[i]->list);
	raw_spin_unlock_irqrestore(&gc_lock, irqflags);
	d->gc = nullptr;
	kfree(dgc);
}

const struct irq_domain_operations irq_generic_chip_ops = {
	.map = irq_generic_chip_map,
	.unmap = irq_generic_chip_unmap,
	.xlate = irq_domain_xlate_onetwocell,
};

struct irq_generic_chip *devm_irq_alloc_generic_chip(struct device *dev, const char *name, int num_ct,
                                                     unsigned int irq_base, void *reg_base,
                                                     irq_flow_handler_t handler)
{
	size_t size = sizeof(struct irq_generic_chip) + (size_t)num_ct * sizeof(struct irq_generic_chip_type);
	auto *gc = (struct irq_generic_chip *)devm_kzalloc(dev, size, GFP_KERNEL);

	if (gc)
		init_generic_chip(gc, name, num_ct, irq_base, reg_base, handler);
	return gc;
}

int devm_irq_setup_generic_chip(struct device *dev, struct irq_generic_chip *gc, u32 msk, unsigned int flags,
                                unsigned int clr, unsigned int set)
{
	auto *dr = (struct gc_devres *)devres_alloc(gc_devres_release, sizeof(struct gc_devres), GFP_KERNEL);

	if (!dr)
		return -ENOMEM;
	irq_setup_generic_chip(gc, msk, flags, clr, set);
	dr->gc = gc;
	dr->msk = msk;
	dr->clr = clr;
	dr->set = set;
	devres_add(dev, dr);
	return 0;
}

int irq_gc_suspend(void)
{
	struct irq_generic_chip *gc;

	list_for_each_entry(gc, &gc_list, list) {
		struct irq_generic_chip_type *ct = gc->chip_types;
		if (ct->chip.suspend) {
			struct irq_data *data = gc_hook_data(gc);
			if (data)
				ct->chip.suspend(data);
		}
		if (gc->suspend)
			gc->suspend(gc);
	}
	return 0;
}

void irq_gc_resume(void)
{
	struct irq_generic_chip *gc;

	list_for_each_entry(gc, &gc_list, list) {
		struct irq_generic_chip_type *ct = gc->chip_types;
		if (gc->resume)
			gc->resume(gc);
		if (ct->chip.resume) {
			struct irq_data *data = gc_hook_data(gc);
			if (data)
				ct->chip.resume(data);
		}
	}
}

void irq_gc_shutdown(void)
{
	struct irq_generic_chip *gc;

	list_for_each_entry(gc, &gc_list, list) {
		struct irq_generic_chip_type *ct = gc->chip_types;
		if (ct->chip.pm_shutdown) {
			struct irq_data *data = gc_hook_data(gc);
			if (data)
				ct->chip.pm_shutdown(data);
		}
	}
}

}

namespace {

int gc_suspend_hook(void) { return irq_gc_suspend(); }

struct syscore_ops irq_gc_syscore_ops = {
	.suspend = gc_suspend_hook,
	.resume = irq_gc_resume,
	.shutdown = irq_gc_shutdown,
};

int __init irq_gc_init_ops(void)
{
	register_syscore_ops(&irq_gc_syscore_ops);
	return 0;
}

} // namespace

device_initcall(irq_gc_init_ops);
