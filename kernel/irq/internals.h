// What the files of the interrupt core share among themselves and nobody
// else uses: the settings-word and state-word helpers, the chip state
// transitions, the handler walk, the safety nets around the flow handlers
// and the bookkeeping of the descriptor set.
#pragma once

#include <zorva/irq.h>
#include <zorva/irqdesc.h>
#include <zorva/interrupt.h>
#include <zorva/spinlock.h>

// ---------------------------------------------------------------------------
// Settings word (`status`).

static inline bool irq_settings_test(const struct irq_desc *desc, u32 bits) { return desc->status & bits; }
static inline void irq_settings_set(struct irq_desc *desc, u32 bits) { desc->status |= bits; }
static inline void irq_settings_clear(struct irq_desc *desc, u32 bits) { desc->status &= ~bits; }
static inline u32 irq_settings_trigger(const struct irq_desc *desc) { return desc->status & IRQ_TYPE_SENSE_MASK; }
static inline void irq_settings_set_trigger(struct irq_desc *desc, u32 type)
{
	desc->status = (desc->status & ~IRQ_TYPE_SENSE_MASK) | (type & IRQ_TYPE_SENSE_MASK);
}
static inline bool irq_settings_is_percpu_devid(const struct irq_desc *desc)
{
	return desc->status & IRQ_PERCPU_DEVICE_IDS;
}
static inline bool irq_settings_can_request(const struct irq_desc *desc) { return !(desc->status & IRQ_NOREQUEST); }

// State word of the outer level (shared by all levels).
static inline u32 desc_state(const struct irq_desc *desc) { return desc->irq_common_data.state; }
static inline bool desc_state_test(const struct irq_desc *desc, u32 bits)
{
	return desc->irq_common_data.state & bits;
}
static inline void desc_state_set(struct irq_desc *desc, u32 bits) { desc->irq_common_data.state |= bits; }
static inline void desc_state_clear(struct irq_desc *desc, u32 bits) { desc->irq_common_data.state &= ~bits; }
static inline bool irq_is_disabled(const struct irq_desc *desc) { return desc_state_test(desc, IRQ_STATE_DISABLED); }
static inline bool irq_is_masked(const struct irq_desc *desc) { return desc_state_test(desc, IRQ_STATE_MASKED); }
static inline bool irq_in_progress(const struct irq_desc *desc)
{
	return desc_state_test(desc, IRQ_STATE_IN_PROGRESS);
}

// The chip's bus lock around the descriptor lock, for chips on slow buses.
static inline void chip_bus_lock(struct irq_desc *desc)
{
	if (unlikely(desc->irq_data.chip->bus_lock))
		desc->irq_data.chip->bus_lock(&desc->irq_data);
}
static inline void chip_bus_sync_unlock(struct irq_desc *desc)
{
	if (unlikely(desc->irq_data.chip->bus_sync_unlock))
		desc->irq_data.chip->bus_sync_unlock(&desc->irq_data);
}

// Locked descriptor lookups for the per-number setters.
static inline struct irq_desc *irq_get_desc_lock(unsigned int irq, unsigned long *flags, unsigned int check)
{
	return irq_desc_get_locked(irq, flags, false, check);
}
static inline struct irq_desc *irq_get_desc_buslock(unsigned int irq, unsigned long *flags, unsigned int check)
{
	return irq_desc_get_locked(irq, flags, true, check);
}

__BEGIN_C
// Per-CPU count of this interrupt and of all interrupts on this CPU.
void irq_count_desc_this_cpu(struct irq_desc *desc);

// ---------------------------------------------------------------------------
// Chip state transitions (descriptor lock held).

void irq_state_mask(struct irq_desc *desc);
void irq_state_unmask(struct irq_desc *desc);
void irq_state_enable(struct irq_desc *desc);
void irq_state_disable(struct irq_desc *desc);
void irq_cpu_enable(struct irq_desc *desc, unsigned int cpu);
void irq_cpu_disable(struct irq_desc *desc, unsigned int cpu);
int irq_state_startup(struct irq_desc *desc, bool resend, bool force);
void irq_state_shutdown(struct irq_desc *desc);
int __irq_set_trigger(struct irq_desc *desc, unsigned long type);
// Depth-counted enable of Part "disable and enable nesting".
void irq_enable_nested(struct irq_desc *desc);
void __irq_disable_nested(struct irq_desc *desc);

// ---------------------------------------------------------------------------
// Handler invocation.

irqreturn_t irq_handle_event_locked(struct irq_desc *desc) __must_hold(&desc->lock);
irqreturn_t irq_handle_event(struct irq_desc *desc);
irqreturn_t irq_run_actions(struct irq_desc *desc, unsigned int *flags);
// Wakes a record's thread from hard-interrupt context (descriptor lock held).
void irq_wake_action_thread(struct irq_desc *desc, struct irq_action *action);
// The stand-in record of interrupts with a chained flow handler.
extern struct irq_action chained_action;
// Interrupt threads: creation ("irq/%d-%s"), the first wake-up, and
// stopping a record's threads (and dropping their references).
int irq_setup_thread(struct irq_action *action, unsigned int irq, bool secondary);
void irq_start_threads(struct irq_action *action);
void irq_stop_threads(struct irq_action *action);
// The default primary handler of threaded requests.
irqreturn_t irq_default_primary_handler(int irq, void *device_id);
// The primary handler of a force-threaded record's second record.
irqreturn_t irq_forced_secondary_handler(int irq, void *device_id);

// The report of an unconfigured or bad interrupt.
void irq_print_desc(unsigned int irq, struct irq_desc *desc);

// ---------------------------------------------------------------------------
// Safety nets.

extern bool noirqdebug;
extern int irq_fixup_mode;
void irq_note_interrupt(struct irq_desc *desc, irqreturn_t result);
bool irq_wait_for_poll(struct irq_desc *desc);
void irq_check_resend(struct irq_desc *desc);
// Sets how many bogus handler results are still reported (tests).
void irq_spurious_set_report_budget(int reports);

// ---------------------------------------------------------------------------
// Affinity.

int irq_affinity_setup_default(struct irq_desc *desc);
bool irq_affinity_settable_desc(struct irq_desc *desc);
void irq_mark_threads_affinity(struct irq_desc *desc);

// ---------------------------------------------------------------------------
// Descriptor set and the user-visible views.

struct attribute;
struct sysfs_attr_ops;
// The files of /sys/kernel/irq/<n> and their operations.
extern struct attribute *irq_sysfs_attrs[];
extern const struct sysfs_attr_ops irq_sysfs_ops;
void irq_sysfs_add(unsigned int irq, struct irq_desc *desc);
void irq_sysfs_del(struct irq_desc *desc);
void irq_proc_register(unsigned int irq, struct irq_desc *desc);
void irq_proc_unregister(unsigned int irq, struct irq_desc *desc);
void irq_proc_register_handler(unsigned int irq, struct irq_action *action);
void irq_proc_unregister_handler(unsigned int irq, struct irq_action *action);

// Suspend accounting of handler records.
void irq_pm_count_action(struct irq_desc *desc, struct irq_action *action);
void irq_pm_uncount_action(struct irq_desc *desc, struct irq_action *action);
bool irq_pm_wake_check(struct irq_desc *desc);

// The generic chips of a domain that goes away (generic-chip.cpp).
void irq_domain_release_generic_chips(struct irq_domain *d);
// Domain levels of a freshly allocated hierarchy (irqdomain.cpp).
void irq_domain_free_levels(unsigned int virq, unsigned int nr_irqs);
__END_C
