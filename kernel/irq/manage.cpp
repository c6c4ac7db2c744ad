// Requesting and freeing interrupts: handler records, the sharing rules,
// the one-shot bits, starting and shutting the line down at the chip; and
// the services around a requested line: enable and disable nesting, the
// wait for running handlers, wake-up sources, per-CPU enable, the chip-state
// accessors.
#include <zorva/irqdesc.h>
#include <zorva/interrupt.h>
#include <zorva/slab.h>
#include <zorva/module.h>
#include <zorva/errno.h>
#include <zorva/printk.h>
#include <zorva/bug.h>
#include <zorva/sched.h>
#include <zorva/wait.h>
#include <zorva/init.h>
#include <zorva/cpumask.h>
#include <asm/irqflags.h>
#include <asm/sysreg.h>
#include "internals.h"

extern "C" {
bool force_threading;
}

namespace {

irqreturn_t irq_nested_primary_handler(int irq, void *)
{
	WARN(1, "Primary handler called for nested irq %d\n", irq);
	return IRQ_RET_NONE;
}

bool can_force_thread(struct irq_desc *desc, struct irq_action *nw)
{
	return force_threading && !irq_settings_test(desc, IRQ_NOTHREAD) &&
	       !(nw->flags & (IRQ_REQ_NO_THREAD | IRQ_REQ_PERCPU | IRQ_REQ_ONESHOT));
}

// "threadirqs": the hard handler becomes the thread function; a record
// with both gets a second thread for its own thread function.
int setup_forced_threading(struct irq_action *nw)
{
	nw->flags |= IRQ_REQ_ONESHOT;
	if (nw->handler != irq_default_primary_handler && nw->thread_function) {
		auto *secondary = (struct irq_action *)kzalloc(sizeof(struct irq_action), GFP_KERNEL);
		if (!secondary)
			return -ENOMEM;
		secondary->handler = irq_forced_secondary_handler;
		secondary->thread_function = nw->thread_function;
		secondary->device_id = nw->device_id;
		secondary->irq = nw->irq;
		secondary->name = nw->name;
		nw->secondary = secondary;
	}
	set_bit(IRQ_THREAD_FORCED, &nw->thread_bits);
	nw->thread_function = nw->handler;
	nw->handler = irq_default_primary_handler;
	return 0;
}

int request_chip_resources(struct irq_desc *desc)
{
	struct irq_chip *chip = desc->irq_data.chip;
	return chip->request_resources ? chip->request_resources(&desc->irq_data) : 0;
}

void release_chip_resources(struct irq_desc *desc)
{
	struct irq_chip *chip = desc->irq_data.chip;
	if (chip->release_resources)
		chip->release_resources(&desc->irq_data);
}

bool shared_mismatch(struct irq_desc *desc, const struct irq_action *old, const struct irq_action *nw)
{
	if (!(old->flags & nw->flags & IRQ_REQ_SHARED))
		return true;
	if ((nw->flags & IRQ_TYPE_SENSE_MASK) != irqd_get_trigger_type(&desc->irq_data))
		return true;
	return ((old->flags ^ nw->flags) & (IRQ_REQ_ONESHOT | IRQ_REQ_PERCPU)) != 0;
}

// Sets a line up with a new record (the request's common part).
int irq_setup_action(unsigned int irq, struct irq_desc *desc, struct irq_action *nw)
{
	struct irq_action *old, **old_ptr;
	unsigned long thread_mask = 0;
	unsigned long flags;
	bool shared = false;
	int ret;

	if (!desc)
		return -EINVAL;
	if (desc->irq_data.chip == &no_irq_chip)
		return -ENOSYS;
	if (!try_module_get(desc->owner))
		return -ENODEV;

	nw->irq = irq;
	if (!(nw->flags & IRQ_TYPE_SENSE_MASK))
		nw->flags |= irqd_get_trigger_type(&desc->irq_data);

	bool nested = irq_settings_test(desc, IRQ_NESTED);
	if (nested) {
		// The parent's thread runs handle_nested_irq for this line.
		if (!nw->thread_function) {
			ret = -EINVAL;
			goto out_mput;
		}
		nw->handler = irq_nested_primary_handler;
	} else if (can_force_thread(desc, nw)) {
		ret = setup_forced_threading(nw);
		if (ret)
			goto out_mput;
	}

	if (nw->thread_function && !nested) {
		ret = irq_setup_thread(nw, irq, false);
		if (ret)
			goto out_mput;
		if (nw->secondary) {
			ret = irq_setup_thread(nw->secondary, irq, true);
			if (ret)
				goto out_thread;
		}
	}

	if (desc->irq_data.chip->flags & CHIP_ONESHOT_SAFE)
		nw->flags &= ~IRQ_REQ_ONESHOT;

	mutex_lock(&desc->request_mutex);
	chip_bus_lock(desc);
	if (!desc->action) {
		ret = request_chip_resources(desc);
		if (ret) {
			printk(KERN_ERR "genirq: Failed to request resources for %s (irq %d) on irqchip %s\n",
			       nw->name, (int)irq, desc->irq_data.chip->name);
			goto out_bus_unlock;
		}
	}

	raw_spin_lock_irqsave(&desc->lock, flags);
	old_ptr = &desc->action;
	old = *old_ptr;
	if (old) {
		if (shared_mismatch(desc, old, nw))
			goto mismatch;
		do {
			thread_mask |= old->oneshot_bit;
			old_ptr = &old->next;
			old = *old_ptr;
		} while (old);
		shared = true;
	}

	if (nw->flags & IRQ_REQ_ONESHOT) {
		if (thread_mask == ~0UL) {
			ret = -EBUSY;
			goto out_unlock;
		}
		nw->oneshot_bit = 1UL << ffz(thread_mask);
	} else if (nw->handler == irq_default_primary_handler &&
	           !(desc->irq_data.chip->flags & CHIP_ONESHOT_SAFE)) {
		// Without one-shot a level line would fire again at once and
		// never let its thread run.
		printk(KERN_ERR "genirq: Threaded irq requested with handler=NULL and !ONESHOT for irq %d\n",
		       (int)irq);
		ret = -EINVAL;
		goto out_unlock;
	}

	if (!shared) {
		init_waitqueue_head(&desc->wait_for_threads);
		if (nw->flags & IRQ_TYPE_SENSE_MASK) {
			ret = __irq_set_trigger(desc, nw->flags & IRQ_TYPE_SENSE_MASK);
			if (ret)
				goto out_unlock;
		}
		desc->istate &= ~(IRQS_AUTODETECT | IRQS_SPURIOUS_OFF | IRQS_ONESHOT | IRQS_WAITING);
		desc_state_clear(desc, IRQ_STATE_IN_PROGRESS);
		if (nw->flags & IRQ_REQ_PERCPU) {
			desc_state_set(desc, IRQ_STATE_PER_CPU);
			irq_settings_set(desc, IRQ_PER_CPU);
		}
		if (nw->flags & IRQ_REQ_ONESHOT)
			desc->istate |= IRQS_ONESHOT;
		if (nw->flags & IRQ_REQ_NOBALANCING) {
			irq_settings_set(desc, IRQ_NOBALANCE);
			desc_state_set(desc, IRQ_STATE_NOBALANCE);
		}
		if (!irq_settings_test(desc, IRQ_NOAUTOEN)) {
			irq_state_startup(desc, true, false);
		} else {
			WARN_ON_ONCE(nw->flags & IRQ_REQ_SHARED);
			desc->depth = 1;
		}
	}

	*old_ptr = nw;
	irq_pm_count_action(desc, nw);
	desc->irq_count = 0;
	desc->irqs_unhandled = 0;
	// A new shared handler gives a line the detector switched off another
	// chance.
	if (shared && (desc->istate & IRQS_SPURIOUS_OFF)) {
		desc->istate &= ~IRQS_SPURIOUS_OFF;
		irq_enable_nested(desc);
	}

	raw_spin_unlock_irqrestore(&desc->lock, flags);
	chip_bus_sync_unlock(desc);
	mutex_unlock(&desc->request_mutex);

	irq_start_threads(nw);
	irq_proc_register(irq, desc);
	irq_proc_register_handler(irq, nw);
	return 0;

mismatch:
	if (!(nw->flags & IRQ_REQ_PROBE_SHARED)) {
		printk(KERN_ERR "genirq: Flags mismatch irq %d. %08x (%s) vs. %08x (%s)\n", (int)irq, nw->flags,
		       nw->name, old->flags, old->name);
		dump_stack();
	}
	ret = -EBUSY;
out_unlock:
	raw_spin_unlock_irqrestore(&desc->lock, flags);
	if (!desc->action)
		release_chip_resources(desc);
out_bus_unlock:
	chip_bus_sync_unlock(desc);
	mutex_unlock(&desc->request_mutex);
out_thread:
	irq_stop_threads(nw);
out_mput:
	module_put(desc->owner);
	return ret;
}

// Removes the record of `device_id`; the record (for the caller to free)
// or null.
struct irq_action *irq_remove_action(unsigned int irq, void *device_id)
{
	struct irq_desc *desc = irq_to_desc(irq);
	struct irq_action *action, **action_ptr;
	unsigned long flags;

	WARN(in_interrupt(), "Trying to free IRQ %d from IRQ context!\n", (int)irq);
	if (!desc)
		return nullptr;

	mutex_lock(&desc->request_mutex);
	chip_bus_lock(desc);
	raw_spin_lock_irqsave(&desc->lock, flags);

	action_ptr = &desc->action;
	for (;;) {
		action = *action_ptr;
		if (!action) {
			WARN(1, "Trying to free already-free IRQ %d\n", (int)irq);
			raw_spin_unlock_irqrestore(&desc->lock, flags);
			chip_bus_sync_unlock(desc);
			mutex_unlock(&desc->request_mutex);
			return nullptr;
		}
		if (action->device_id == device_id)
			break;
		action_ptr = &action->next;
	}

	*action_ptr = action->next;
	irq_pm_uncount_action(desc, action);
	if (!desc->action) {
		irq_settings_clear(desc, IRQ_EAGER_DISABLE);
		irq_state_shutdown(desc);
	}
	if (WARN_ON_ONCE(desc->affinity_hint))
		desc->affinity_hint = nullptr;

	raw_spin_unlock_irqrestore(&desc->lock, flags);
	chip_bus_sync_unlock(desc);

	irq_proc_unregister_handler(irq, action);
	// No CPU and no thread may still run the handler once the record goes.
	synchronize_irq(irq);

	// A shared handler must cope with a call for an interrupt that is not
	// its own: make sure it does, once, after its removal.
	if (action->flags & IRQ_REQ_SHARED) {
		unsigned long irqflags = arch_local_irq_save();
		action->handler((int)irq, device_id);
		arch_local_irq_restore(irqflags);
	}

	irq_stop_threads(action);

	if (!desc->action) {
		chip_bus_lock(desc);
		release_chip_resources(desc);
		chip_bus_sync_unlock(desc);
	}
	mutex_unlock(&desc->request_mutex);

	irq_chip_power_put(&desc->irq_data);
	module_put(desc->owner);
	kfree(action->secondary);
	action->secondary = nullptr;
	return action;
}

struct irq_action *free_percpu_action(unsigned int irq, void *percpu_device_id)
{
	struct irq_desc *desc = irq_to_desc(irq);
	struct irq_action *action;
	unsigned long flags;

	WARN(in_interrupt(), "Trying to free IRQ %d from IRQ context!\n", (int)irq);
	if (!desc)
		return nullptr;

	raw_spin_lock_irqsave(&desc->lock, flags);
	action = desc->action;
	if (!action || action->percpu_device_id != percpu_device_id) {
		WARN(1, "Trying to free already-free IRQ %d\n", (int)irq);
		goto bad;
	}
	if (!cpumask_empty(desc->enabled_cpus)) {
		WARN(1, "percpu IRQ %d still enabled on CPU%d!\n", (int)irq, (int)cpumask_first(desc->enabled_cpus));
		goto bad;
	}
	desc->action = nullptr;
	irq_pm_uncount_action(desc, action);
	raw_spin_unlock_irqrestore(&desc->lock, flags);

	irq_proc_unregister_handler(irq, action);
	irq_chip_power_put(&desc->irq_data);
	module_put(desc->owner);
	return action;

bad:
	raw_spin_unlock_irqrestore(&desc->lock, flags);
	return nullptr;
}

void synchronize_hardirq_desc(struct irq_desc *desc)
{
	bool inprogress;

	do {
		unsigned long flags;

		while (irq_in_progress(desc))
			cpu_relax();
		// The flag is reliable only under the lock.
		raw_spin_lock_irqsave(&desc->lock, flags);
		inprogress = irq_in_progress(desc);
		raw_spin_unlock_irqrestore(&desc->lock, flags);
	} while (inprogress);
}

int set_wake_at_chip(struct irq_desc *desc, unsigned int on)
{
	struct irq_chip *chip = desc->irq_data.chip;

	if (chip->flags & CHIP_SKIP_SET_WAKE)
		return 0;
	if (chip->set_wake)
		return chip->set_wake(&desc->irq_data, on);
	return -ENXIO;
}

} // namespace

extern "C" {

irqreturn_t irq_default_primary_handler(int, void *) { return IRQ_WAKE_THREAD; }

irqreturn_t irq_forced_secondary_handler(int irq, void *)
{
	WARN(1, "Secondary action handler called for irq %d\n", irq);
	return IRQ_RET_NONE;
}

int request_threaded_irq(unsigned int irq, irq_handler_t handler, irq_handler_t thread_function,
                         unsigned long flags, const char *name, void *device_id)
{
	struct irq_desc *desc;
	struct irq_action *action;
	int ret;

	if (irq == IRQ_UNCONNECTED)
		return -ENOTCONN;
	if (((flags & IRQ_REQ_SHARED) && !device_id) ||
	    ((flags & IRQ_REQ_COND_SUSPEND) && !(flags & IRQ_REQ_SHARED)) ||
	    ((flags & IRQ_REQ_COND_SUSPEND) && (flags & IRQ_REQ_NO_SUSPEND)))
		return -EINVAL;
	desc = irq_to_desc(irq);
	if (!desc)
		return -EINVAL;
	if (!irq_settings_can_request(desc) || WARN_ON(irq_settings_is_percpu_devid(desc)))
		return -EINVAL;
	if (!handler) {
		if (!thread_function)
			return -EINVAL;
		handler = irq_default_primary_handler;
	}

	action = (struct irq_action *)kzalloc(sizeof(*action), GFP_KERNEL);
	if (!action)
		return -ENOMEM;
	action->handler = handler;
	action->thread_function = thread_function;
	action->flags = (unsigned int)flags;
	action->name = name;
	action->device_id = device_id;

	ret = irq_chip_power_get(&desc->irq_data);
	if (ret < 0) {
		kfree(action);
		return ret;
	}
	ret = irq_setup_action(irq, desc, action);
	if (ret) {
		irq_chip_power_put(&desc->irq_data);
		kfree(action->secondary);
		kfree(action);
	}
	return ret;
}

int request_any_context_irq(unsigned int irq, irq_handler_t handler, unsigned long flags, const char *name,
                            void *device_id)
{
	struct irq_desc *desc;
	int ret;

	if (irq == IRQ_UNCONNECTED)
		return -ENOTCONN;
	desc = irq_to_desc(irq);
	if (!desc)
		return -EINVAL;
	if (irq_settings_test(desc, IRQ_NESTED)) {
		ret = request_threaded_irq(irq, nullptr, handler, flags, name, device_id);
		return ret ? ret : 1;
	}
	return request_threaded_irq(irq, handler, nullptr, flags, name, device_id);
}

int __request_percpu_irq(unsigned int irq, irq_handler_t handler, unsigned long flags, const char *name,
                         void *percpu_device_id)
{
	struct irq_desc *desc;
	struct irq_action *action;
	int ret;

	if (!percpu_device_id)
		return -EINVAL;
	desc = irq_to_desc(irq);
	if (!desc || !irq_settings_can_request(desc) || !irq_settings_is_percpu_devid(desc))
		return -EINVAL;
	if (flags && flags != IRQ_REQ_TIMER)
		return -EINVAL;

	action = (struct irq_action *)kzalloc(sizeof(*action), GFP_KERNEL);
	if (!action)
		return -ENOMEM;
	action->handler = handler;
	action->flags = (unsigned int)flags | IRQ_REQ_PERCPU | IRQ_REQ_NO_SUSPEND;
	action->name = name;
	action->percpu_device_id = percpu_device_id;

	ret = irq_chip_power_get(&desc->irq_data);
	if (ret < 0) {
		kfree(action);
		return ret;
	}
	ret = irq_setup_action(irq, desc, action);
	if (ret) {
		irq_chip_power_put(&desc->irq_data);
		kfree(action);
	}
	return ret;
}

int setup_irq(unsigned int irq, struct irq_action *action)
{
	struct irq_desc *desc = irq_to_desc(irq);
	int ret;

	if (!desc || WARN_ON(irq_settings_is_percpu_devid(desc)))
		return -EINVAL;
	ret = irq_chip_power_get(&desc->irq_data);
	if (ret < 0)
		return ret;
	ret = irq_setup_action(irq, desc, action);
	if (ret)
		irq_chip_power_put(&desc->irq_data);
	return ret;
}

void remove_irq(unsigned int irq, struct irq_action *action)
{
	struct irq_desc *desc = irq_to_desc(irq);

	if (desc && !WARN_ON(irq_settings_is_percpu_devid(desc)))
		irq_remove_action(irq, action->device_id);
}

int setup_percpu_action(unsigned int irq, struct irq_action *action)
{
	struct irq_desc *desc = irq_to_desc(irq);
	int ret;

	if (!desc || !irq_settings_is_percpu_devid(desc))
		return -EINVAL;
	ret = irq_chip_power_get(&desc->irq_data);
	if (ret < 0)
		return ret;
	ret = irq_setup_action(irq, desc, action);
	if (ret)
		irq_chip_power_put(&desc->irq_data);
	return ret;
}

void remove_percpu_action(unsigned int irq, struct irq_action *action)
{
	struct irq_desc *desc = irq_to_desc(irq);

	if (desc && irq_settings_is_percpu_devid(desc))
		free_percpu_action(irq, action->percpu_device_id);
}

const void *free_irq(unsigned int irq, void *device_id)
{
	struct irq_desc *desc = irq_to_desc(irq);

	if (!desc || WARN_ON(irq_settings_is_percpu_devid(desc)))
		return nullptr;
	// The notifier belongs to the driver, which should have removed it.
	if (WARN_ON(desc->affinity_notifier))
		desc->affinity_notifier = nullptr;

	struct irq_action *action = irq_remove_action(irq, device_id);
	if (!action)
		return nullptr;
	const char *name = action->name;
	kfree(action);
	return name;
}

void free_percpu_irq(unsigned int irq, void *percpu_device_id)
{
	struct irq_desc *desc = irq_to_desc(irq);

	if (!desc || !irq_settings_is_percpu_devid(desc))
		return;
	chip_bus_lock(desc);
	kfree(free_percpu_action(irq, percpu_device_id));
	chip_bus_sync_unlock(desc);
}

void enable_percpu_irq(unsigned int irq, unsigned int type)
{
	unsigned int cpu = smp_processor_id();
	unsigned long flags;
	struct irq_desc *desc = irq_get_desc_lock(irq, &flags, IRQ_GET_DESC_CHECK_PERCPU);

	if (!desc)
		return;
	type &= IRQ_TYPE_SENSE_MASK;
	if (type == IRQ_TYPE_NONE)
		type = irqd_get_trigger_type(&desc->irq_data);
	if (type != IRQ_TYPE_NONE && __irq_set_trigger(desc, type)) {
		WARN(1, "failed to set type for IRQ%d\n", (int)irq);
		irq_desc_put_locked(desc, flags, false);
		return;
	}
	irq_cpu_enable(desc, cpu);
	irq_desc_put_locked(desc, flags, false);
}

void disable_percpu_irq(unsigned int irq)
{
	unsigned int cpu = smp_processor_id();
	unsigned long flags;
	struct irq_desc *desc = irq_get_desc_lock(irq, &flags, IRQ_GET_DESC_CHECK_PERCPU);

	if (!desc)
		return;
	irq_cpu_disable(desc, cpu);
	irq_desc_put_locked(desc, flags, false);
}

bool irq_percpu_is_enabled(unsigned int irq)
{
	unsigned long flags;
	struct irq_desc *desc = irq_get_desc_lock(irq, &flags, IRQ_GET_DESC_CHECK_PERCPU);
	bool enabled;

	if (!desc)
		return false;
	enabled = cpumask_test_cpu(smp_processor_id(), desc->enabled_cpus);
	irq_desc_put_locked(desc, flags, false);
	return enabled;
}

void __irq_disable_nested(struct irq_desc *desc)
{
	if (!desc->depth++)
		irq_state_disable(desc);
}

void irq_enable_nested(struct irq_desc *desc)
{
	switch (desc->depth) {
	case 0:
	err_out:
		WARN(1, "Unbalanced enable for IRQ %d\n", (int)desc->irq_data.irq);
		break;
	case 1:
		if (desc->istate & IRQS_SUSPEND_OFF)
			goto err_out;
		// Enabling starts a line requested without auto-enable; it is no
		// probe candidate from then on.
		irq_settings_set(desc, IRQ_NOPROBE);
		irq_state_startup(desc, true, false);
		break;
	default:
		desc->depth--;
	}
}

void disable_irq_nosync(unsigned int irq)
{
	unsigned long flags;
	struct irq_desc *desc = irq_get_desc_buslock(irq, &flags, IRQ_GET_DESC_CHECK_GLOBAL);

	if (!desc)
		return;
	__irq_disable_nested(desc);
	irq_desc_put_locked(desc, flags, true);
}

void disable_irq(unsigned int irq)
{
	if (!irq_to_desc(irq))
		return;
	disable_irq_nosync(irq);
	synchronize_irq(irq);
}

bool disable_hardirq(unsigned int irq)
{
	if (!irq_to_desc(irq))
		return false;
	disable_irq_nosync(irq);
	return synchronize_hardirq(irq);
}

void enable_irq(unsigned int irq)
{
	unsigned long flags;
	struct irq_desc *desc = irq_get_desc_buslock(irq, &flags, IRQ_GET_DESC_CHECK_GLOBAL);

	if (!desc)
		return;
	if (!WARN(!desc->irq_data.chip, "enable_irq before setup/request_irq: irq %u\n", irq))
		irq_enable_nested(desc);
	irq_desc_put_locked(desc, flags, true);
}

bool synchronize_hardirq(unsigned int irq)
{
	struct irq_desc *desc = irq_to_desc(irq);

	if (!desc)
		return true;
	synchronize_hardirq_desc(desc);
	return !atomic_read(&desc->active_threads);
}

void synchronize_irq(unsigned int irq)
{
	struct irq_desc *desc = irq_to_desc(irq);

	if (!desc)
		return;
	synchronize_hardirq_desc(desc);
	if (!atomic_read(&desc->active_threads))
		return;
	DEFINE_WAIT(wait);
	for (;;) {
		prepare_to_wait(&desc->wait_for_threads, &wait, TASK_UNINTERRUPTIBLE);
		if (!atomic_read(&desc->active_threads))
			break;
		schedule();
	}
	finish_wait(&desc->wait_for_threads, &wait);
}

void irq_wake_thread(unsigned int irq, void *device_id)
{
	struct irq_desc *desc = irq_to_desc(irq);
	unsigned long flags;

	if (!desc || WARN_ON(irq_settings_is_percpu_devid(desc)))
		return;
	raw_spin_lock_irqsave(&desc->lock, flags);
	for (struct irq_action *action = desc->action; action; action = action->next) {
		if (action->device_id == device_id) {
			if (action->thread)
				irq_wake_action_thread(desc, action);
			break;
		}
	}
	raw_spin_unlock_irqrestore(&desc->lock, flags);
}

int irq_set_irq_wake(unsigned int irq, unsigned int on)
{
	unsigned long flags;
	struct irq_desc *desc = irq_get_desc_buslock(irq, &flags, IRQ_GET_DESC_CHECK_GLOBAL);
	int ret = 0;

	if (!desc)
		return -EINVAL;
	if (on) {
		if (desc->wake_depth++ == 0) {
			ret = set_wake_at_chip(desc, on);
			if (ret)
				desc->wake_depth = 0;
			else
				desc_state_set(desc, IRQ_STATE_WAKEUP);
		}
	} else if (desc->wake_depth == 0) {
		WARN(1, "Unbalanced IRQ %d wake disable\n", (int)irq);
	} else if (--desc->wake_depth == 0) {
		ret = set_wake_at_chip(desc, on);
		if (ret)
			desc->wake_depth = 1;
		else
			desc_state_clear(desc, IRQ_STATE_WAKEUP);
	}
	irq_desc_put_locked(desc, flags, true);
	return ret;
}

int irq_can_request(unsigned int irq, unsigned long flags)
{
	unsigned long lock_flags;
	struct irq_desc *desc = irq_get_desc_lock(irq, &lock_flags, 0);
	int can = 0;

	if (!desc)
		return 0;
	if (irq_settings_can_request(desc) &&
	    (!desc->action || (flags & desc->action->flags & IRQ_REQ_SHARED)))
		can = 1;
	irq_desc_put_locked(desc, lock_flags, false);
	return can;
}

int irq_set_parent(int irq, int parent_irq)
{
	unsigned long flags;
	struct irq_desc *desc = irq_get_desc_lock((unsigned int)irq, &flags, 0);

	if (!desc)
		return -EINVAL;
	desc->parent_irq = parent_irq;
	irq_desc_put_locked(desc, flags, false);
	return 0;
}

int irq_set_vcpu_affinity(unsigned int irq, void *vcpu_info)
{
	unsigned long flags;
	struct irq_desc *desc = irq_get_desc_lock(irq, &flags, 0);
	int ret = -ENOSYS;

	if (!desc)
		return -EINVAL;
	for (struct irq_data *data = &desc->irq_data; data; data = data->parent) {
		if (data->chip && data->chip->set_vcpu_affinity) {
			ret = data->chip->set_vcpu_affinity(data, vcpu_info);
			break;
		}
	}
	irq_desc_put_locked(desc, flags, false);
	return ret;
}

int irq_get_irqchip_state(unsigned int irq, enum irqchip_irq_state which, bool *state)
{
	unsigned long flags;
	struct irq_desc *desc = irq_get_desc_buslock(irq, &flags, 0);
	int ret = -EINVAL;

	if (!desc)
		return -EINVAL;
	for (struct irq_data *data = &desc->irq_data; data; data = data->parent) {
		if (data->chip && data->chip->get_irqchip_state) {
			ret = data->chip->get_irqchip_state(data, which, state);
			break;
		}
	}
	irq_desc_put_locked(desc, flags, true);
	return ret;
}

int irq_set_irqchip_state(unsigned int irq, enum irqchip_irq_state which, bool val)
{
	unsigned long flags;
	struct irq_desc *desc = irq_get_desc_buslock(irq, &flags, 0);
	int ret = -EINVAL;

	if (!desc)
		return -EINVAL;
	for (struct irq_data *data = &desc->irq_data; data; data = data->parent) {
		if (data->chip && data->chip->set_irqchip_state) {
			ret = data->chip->set_irqchip_state(data, which, val);
			break;
		}
	}
	irq_desc_put_locked(desc, flags, true);
	return ret;
}

int __init threadirqs_setup(char *)
{
	force_threading = true;
	return 0;
}

}

early_param("threadirqs", threadirqs_setup);
