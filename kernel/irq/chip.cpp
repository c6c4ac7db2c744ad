// The chip-level state of an interrupt and the setters around it: mask,
// unmask, enable, disable, startup and shutdown at the chip, the trigger
// type, installing chip and flow handler, the operations that forward a
// call to the parent level of a hierarchical domain, the runtime power of a
// chip's device and the chips' CPU hot-plug hooks.
#include <zorva/irq.h>
#include <zorva/irqdesc.h>
#include <zorva/irqdomain.h>
#include <zorva/msi.h>
#include <zorva/cpumask.h>
#include <zorva/errno.h>
#include <zorva/printk.h>
#include <zorva/bug.h>
#include <zorva/pm_runtime.h>
#include "internals.h"

namespace {

// A locked descriptor of a per-number setter, released on every exit.
class desc_lock_guard {
public:
	desc_lock_guard(unsigned int irq, bool bus, unsigned int check) : bus_(bus)
	{
		desc_ = irq_desc_get_locked(irq, &flags_, bus, check);
	}
	~desc_lock_guard()
	{
		if (desc_)
			irq_desc_put_locked(desc_, flags_, bus_);
	}
	desc_lock_guard(const desc_lock_guard &) = delete;
	desc_lock_guard &operator=(const desc_lock_guard &) = delete;
	struct irq_desc *get() const { return desc_; }

private:
	struct irq_desc *desc_;
	unsigned long flags_ = 0;
	bool bus_;
};

// Disable at the chip; with `mask` the line is masked even when the chip
// has no disable operation.
void disable_at_chip(struct irq_desc *desc, bool mask)
{
	struct irq_chip *chip = desc->irq_data.chip;

	if (irq_is_disabled(desc)) {
		if (mask)
			irq_state_mask(desc);
		return;
	}
	desc_state_set(desc, IRQ_STATE_DISABLED);
	if (chip->disable) {
		chip->disable(&desc->irq_data);
		desc_state_set(desc, IRQ_STATE_MASKED);
	} else if (mask) {
		irq_state_mask(desc);
	}
}

int startup_at_chip(struct irq_desc *desc)
{
	struct irq_data *d = &desc->irq_data;
	int ret = 0;

	irq_domain_activate_levels(d, false);
	if (d->chip->startup) {
		ret = (int)d->chip->startup(d);
		desc_state_clear(desc, IRQ_STATE_DISABLED | IRQ_STATE_MASKED);
	} else {
		irq_state_enable(desc);
	}
	desc_state_set(desc, IRQ_STATE_STARTED);
	return ret;
}

// The first level with a real chip, from the outer level toward the root.
struct irq_data *first_real_level(struct irq_data *d)
{
	for (; d; d = d->parent)
		if (d->chip && d->chip != &no_irq_chip)
			return d;
	return nullptr;
}

} // namespace

extern "C" {

void irq_state_mask(struct irq_desc *desc)
{
	struct irq_chip *chip = desc->irq_data.chip;

	if (!irq_is_masked(desc) && chip->mask) {
		chip->mask(&desc->irq_data);
		desc_state_set(desc, IRQ_STATE_MASKED);
	}
}

void irq_state_unmask(struct irq_desc *desc)
{
	struct irq_chip *chip = desc->irq_data.chip;

	if (irq_is_masked(desc) && chip->unmask) {
		chip->unmask(&desc->irq_data);
		desc_state_clear(desc, IRQ_STATE_MASKED);
	}
}

void irq_state_enable(struct irq_desc *desc)
{
	struct irq_chip *chip = desc->irq_data.chip;

	if (!irq_is_disabled(desc)) {
		irq_state_unmask(desc);
		return;
	}
	desc_state_clear(desc, IRQ_STATE_DISABLED);
	if (chip->enable) {
		chip->enable(&desc->irq_data);
		desc_state_clear(desc, IRQ_STATE_MASKED);
	} else {
		irq_state_unmask(desc);
	}
}

// Lazy unless the line asked to be masked at once: a lazily disabled line
// stays unmasked until it fires, and the flow handler masks it then.
void irq_state_disable(struct irq_desc *desc)
{
	disable_at_chip(desc, irq_settings_test(desc, IRQ_EAGER_DISABLE));
}

void irq_cpu_enable(struct irq_desc *desc, unsigned int cpu)
{
	struct irq_chip *chip = desc->irq_data.chip;

	if (chip->enable)
		chip->enable(&desc->irq_data);
	else if (chip->unmask)
		chip->unmask(&desc->irq_data);
	cpumask_set_cpu(cpu, desc->enabled_cpus);
}

void irq_cpu_disable(struct irq_desc *desc, unsigned int cpu)
{
	struct irq_chip *chip = desc->irq_data.chip;

	if (chip->disable)
		chip->disable(&desc->irq_data);
	else if (chip->mask)
		chip->mask(&desc->irq_data);
	cpumask_clear_cpu(cpu, desc->enabled_cpus);
}

int irq_state_startup(struct irq_desc *desc, bool resend, bool force)
{
	struct irq_data *d = &desc->irq_data;
	int ret = 0;

	desc->depth = 0;
	if (desc_state_test(desc, IRQ_STATE_STARTED)) {
		irq_state_enable(desc);
	} else if (desc_state_test(desc, IRQ_STATE_MANAGED)) {
		const struct cpumask *aff = d->common->affinity;

		desc_state_clear(desc, IRQ_STATE_MANAGED_DOWN);
		if (!cpumask_intersects(aff, cpu_online_mask)) {
			if (!force) {
				// CPU hot-plug starts it once one of its CPUs is back.
				desc_state_set(desc, IRQ_STATE_MANAGED_DOWN);
				return 0;
			}
			WARN_ON_ONCE(1);
			ret = startup_at_chip(desc);
			irq_affinity_setup_default(desc);
		} else {
			irq_affinity_apply(d, aff, false);
			ret = startup_at_chip(desc);
		}
	} else {
		ret = startup_at_chip(desc);
		irq_affinity_setup_default(desc);
	}
	if (resend)
		irq_check_resend(desc);
	return ret;
}

void irq_state_shutdown(struct irq_desc *desc)
{
	if (desc_state_test(desc, IRQ_STATE_STARTED)) {
		struct irq_chip *chip = desc->irq_data.chip;

		desc->depth = 1;
		if (chip->shutdown) {
			chip->shutdown(&desc->irq_data);
			desc_state_set(desc, IRQ_STATE_DISABLED | IRQ_STATE_MASKED);
		} else {
			disable_at_chip(desc, true);
		}
		desc_state_clear(desc, IRQ_STATE_STARTED);
	}
	irq_domain_deactivate_levels(&desc->irq_data);
}

int __irq_set_trigger(struct irq_desc *desc, unsigned long type)
{
	struct irq_data *d = &desc->irq_data;
	struct irq_chip *chip = d->chip;
	bool unmask = false;
	int ret;

	if (!chip || !chip->set_type) {
		printk(KERN_DEBUG "genirq: No set_type function for IRQ %d (%s)\n", (int)d->irq,
		       chip && chip->name ? chip->name : "unknown");
		return 0;
	}
	if (chip->flags & CHIP_SET_TYPE_MASKED) {
		if (!irq_is_disabled(desc))
			unmask = true;
		irq_state_mask(desc);
	}

	type &= IRQ_TYPE_SENSE_MASK;
	ret = chip->set_type(d, (unsigned int)type);
	switch (ret) {
	case IRQ_SET_MASK_OK:
	case IRQ_SET_MASK_OK_DONE:
		irqd_set_trigger_type(d, (u32)type);
		[[fallthrough]];
	case IRQ_SET_MASK_OK_NOCOPY: {
		u32 trigger = irqd_get_trigger_type(d);

		irq_settings_set_trigger(desc, trigger);
		irq_settings_clear(desc, IRQ_LEVEL);
		desc_state_clear(desc, IRQ_STATE_LEVEL);
		if (trigger & IRQ_TYPE_LEVEL_MASK) {
			irq_settings_set(desc, IRQ_LEVEL);
			desc_state_set(desc, IRQ_STATE_LEVEL);
		}
		ret = 0;
		break;
	}
	default:
		printk(KERN_ERR "genirq: Setting trigger mode %lu for irq %u failed (%pF)\n", type, d->irq,
		       (void *)chip->set_type);
	}
	if (unmask)
		irq_state_unmask(desc);
	return ret;
}

int irq_set_chip(unsigned int irq, struct irq_chip *chip)
{
	desc_lock_guard guard(irq, false, 0);
	struct irq_desc *desc = guard.get();

	if (!desc)
		return -EINVAL;
	desc->irq_data.chip = chip ? chip : &no_irq_chip;
	return 0;
}

int irq_set_handler_data(unsigned int irq, void *data)
{
	desc_lock_guard guard(irq, false, 0);

	if (!guard.get())
		return -EINVAL;
	guard.get()->irq_common_data.handler_data = data;
	return 0;
}

int irq_set_chip_data(unsigned int irq, void *data)
{
	desc_lock_guard guard(irq, false, 0);

	if (!guard.get())
		return -EINVAL;
	guard.get()->irq_data.chip_data = data;
	return 0;
}

int irq_set_irq_type(unsigned int irq, unsigned int type)
{
	desc_lock_guard guard(irq, true, IRQ_GET_DESC_CHECK_GLOBAL);

	if (!guard.get())
		return -EINVAL;
	return __irq_set_trigger(guard.get(), type);
}

struct irq_data *irq_get_irq_data(unsigned int irq)
{
	struct irq_desc *desc = irq_to_desc(irq);
	return desc ? &desc->irq_data : nullptr;
}

int irq_attach_msi_desc_at(unsigned int base, unsigned int offset, struct msi_desc *entry)
{
	unsigned long flags;
	struct irq_desc *desc = irq_desc_get_locked(base + offset, &flags, false, IRQ_GET_DESC_CHECK_GLOBAL);

	if (!desc)
		return -EINVAL;
	desc->irq_common_data.msi_desc = entry;
	if (entry && !offset)
		entry->irq = base;
	irq_desc_put_locked(desc, flags, false);
	return 0;
}

int irq_attach_msi_desc(unsigned int irq, struct msi_desc *entry)
{
	return irq_attach_msi_desc_at(irq, 0, entry);
}

void irq_modify_status(unsigned int irq, unsigned long clr, unsigned long set)
{
	desc_lock_guard guard(irq, false, 0);
	struct irq_desc *desc = guard.get();

	if (!desc)
		return;
	desc->status = (desc->status & ~((u32)clr & IRQ_STATUS_MODIFIABLE)) | ((u32)set & IRQ_STATUS_MODIFIABLE);

	u32 trigger = desc_state(desc) & IRQ_STATE_TRIGGER_MASK;
	desc_state_clear(desc, IRQ_STATE_TRIGGER_MASK | IRQ_STATE_NOBALANCE | IRQ_STATE_PER_CPU |
	                           IRQ_STATE_LEVEL | IRQ_STATE_MOVE_IN_PROCESS);
	if (irq_settings_test(desc, IRQ_NOBALANCE))
		desc_state_set(desc, IRQ_STATE_NOBALANCE);
	if (irq_settings_test(desc, IRQ_PER_CPU))
		desc_state_set(desc, IRQ_STATE_PER_CPU);
	if (irq_settings_test(desc, IRQ_MOVE_IN_PROCESS))
		desc_state_set(desc, IRQ_STATE_MOVE_IN_PROCESS);
	if (irq_settings_test(desc, IRQ_LEVEL))
		desc_state_set(desc, IRQ_STATE_LEVEL);
	if (irq_settings_trigger(desc))
		trigger = irq_settings_trigger(desc);
	desc_state_set(desc, trigger);
}

// Installing a flow handler (null: the bad-interrupt handler, which also
// uninstalls a chained one).
void __irq_set_handler(unsigned int irq, irq_flow_handler_t handle, int is_chained, const char *name)
{
	desc_lock_guard guard(irq, true, 0);
	struct irq_desc *desc = guard.get();

	if (!desc)
		return;
	if (!handle) {
		handle = handle_bad_irq;
	} else {
		struct irq_data *d = &desc->irq_data;
		// The outer level may still have the no-op chip while inner levels
		// are configured.
		if (d->chip == &no_irq_chip) {
			struct irq_data *real = first_real_level(d);
			if (WARN_ON(!real || is_chained))
				return;
		}
	}

	if (handle == handle_bad_irq) {
		if (desc->irq_data.chip != &no_irq_chip) {
			struct irq_chip *chip = desc->irq_data.chip;
			if (chip->mask_ack) {
				chip->mask_ack(&desc->irq_data);
				desc_state_set(desc, IRQ_STATE_MASKED);
			} else {
				irq_state_mask(desc);
				if (chip->ack)
					chip->ack(&desc->irq_data);
			}
		}
		desc_state_set(desc, IRQ_STATE_DISABLED);
		if (is_chained)
			desc->action = nullptr;
		desc->depth = 1;
	}
	desc->handle_irq = handle;
	desc->name = name;

	if (handle != handle_bad_irq && is_chained) {
		u32 type = irqd_get_trigger_type(&desc->irq_data);

		if (type != IRQ_TYPE_NONE) {
			__irq_set_trigger(desc, type);
			// A set_type may have installed another flow handler.
			desc->handle_irq = handle;
		}
		irq_settings_set(desc, IRQ_NOPROBE | IRQ_NOREQUEST | IRQ_NOTHREAD);
		desc->action = &chained_action;
		irq_state_startup(desc, true, true);
	}
}

void irq_set_chip_and_handler_name(unsigned int irq, struct irq_chip *chip, irq_flow_handler_t handle,
                                   const char *name)
{
	irq_set_chip(irq, chip);
	__irq_set_handler(irq, handle, 0, name);
}

void irq_set_chained_handler_and_data(unsigned int irq, irq_flow_handler_t handle, void *data)
{
	if (irq_set_handler_data(irq, data))
		return;
	__irq_set_handler(irq, handle, 1, nullptr);
}

// ---------------------------------------------------------------------------
// Forwarding to the parent level.

void irq_chip_enable_parent(struct irq_data *data)
{
	data = data->parent;
	if (data->chip->enable)
		data->chip->enable(data);
	else
		data->chip->unmask(data);
}

void irq_chip_disable_parent(struct irq_data *data)
{
	data = data->parent;
	if (data->chip->disable)
		data->chip->disable(data);
	else
		data->chip->mask(data);
}

void irq_chip_ack_parent(struct irq_data *data)
{
	data = data->parent;
	data->chip->ack(data);
}

void irq_chip_mask_parent(struct irq_data *data)
{
	data = data->parent;
	data->chip->mask(data);
}

void irq_chip_unmask_parent(struct irq_data *data)
{
	data = data->parent;
	data->chip->unmask(data);
}

void irq_chip_eoi_parent(struct irq_data *data)
{
	data = data->parent;
	data->chip->eoi(data);
}

int irq_chip_set_affinity_parent(struct irq_data *data, const struct cpumask *dest, bool force)
{
	data = data->parent;
	if (data->chip->set_affinity)
		return data->chip->set_affinity(data, dest, force);
	return -ENOSYS;
}

int irq_chip_set_type_parent(struct irq_data *data, unsigned int type)
{
	data = data->parent;
	if (data->chip->set_type)
		return data->chip->set_type(data, type);
	return -ENOSYS;
}

int irq_chip_parent_set_wake(struct irq_data *data, unsigned int on)
{
	data = data->parent;
	if (data->chip->set_wake)
		return data->chip->set_wake(data, on);
	return -ENOSYS;
}

int irq_chip_parent_set_vcpu_affinity(struct irq_data *data, void *vcpu_info)
{
	data = data->parent;
	if (data->chip->set_vcpu_affinity)
		return data->chip->set_vcpu_affinity(data, vcpu_info);
	return -ENOSYS;
}

int irq_chip_retrigger_up(struct irq_data *data)
{
	for (data = data->parent; data; data = data->parent)
		if (data->chip && data->chip->retrigger)
			return data->chip->retrigger(data);
	return 0;
}

// The level nearest the root that composes messages.
int irq_chip_msi_compose(struct irq_data *data, struct msi_msg *msg)
{
	struct irq_data *pos = nullptr;

	for (; data; data = data->parent)
		if (data->chip && data->chip->compose_msi_msg)
			pos = data;
	if (!pos)
		return -ENOSYS;
	pos->chip->compose_msi_msg(pos, msg);
	return 0;
}

int irq_chip_power_get(struct irq_data *data)
{
	struct device *dev = data->chip->parent_device;

	if (!dev)
		return 0;
	int ret = pm_runtime_get_sync(dev);
	if (ret < 0)
		pm_runtime_put_noidle(dev);
	return ret < 0 ? ret : 0;
}

int irq_chip_power_put(struct irq_data *data)
{
	struct device *dev = data->chip->parent_device;
	int ret = 0;

	if (dev)
		ret = pm_runtime_put(dev);
	return ret < 0 ? ret : 0;
}

void irq_chip_cpu_up(void)
{
	struct irq_desc *desc;
	unsigned int irq;

	for_each_irq_desc(irq, desc) {
		unsigned long flags;
		raw_spin_lock_irqsave(&desc->lock, flags);
		struct irq_chip *chip = desc->irq_data.chip;
		if (chip && chip->cpu_online &&
		    (!(chip->flags & CHIP_ONOFFLINE_ENABLED) || !irq_is_disabled(desc)))
			chip->cpu_online(&desc->irq_data);
		raw_spin_unlock_irqrestore(&desc->lock, flags);
	}
}

void irq_chip_cpu_down(void)
{
	struct irq_desc *desc;
	unsigned int irq;

	for_each_irq_desc(irq, desc) {
		unsigned long flags;
		raw_spin_lock_irqsave(&desc->lock, flags);
		struct irq_chip *chip = desc->irq_data.chip;
		if (chip && chip->cpu_offline &&
		    (!(chip->flags & CHIP_ONOFFLINE_ENABLED) || !irq_is_disabled(desc)))
			chip->cpu_offline(&desc->irq_data);
		raw_spin_unlock_irqrestore(&desc->lock, flags);
	}
}

}
