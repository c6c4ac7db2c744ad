// Interrupt chips and the per-level interrupt data: what an interrupt
// controller driver fills in (the chip's table of operations) and what it
// receives (the irq_data of its level), the trigger types, the settings and
// state words of an interrupt, the flow handlers that drive a chip around
// the device handlers, and the setters that install chip and flow handler.
#pragma once

#include <zorva/types.h>
#include <zorva/compiler.h>

struct irq_desc;
struct irq_domain;
struct cpumask;
struct seq_file;
struct device;
struct msi_desc;
struct msi_msg;

// Trigger types (bits 0-3 of the settings and state words).
#define IRQ_TYPE_NONE 0x0
#define IRQ_TYPE_EDGE_RISING 0x1
#define IRQ_TYPE_EDGE_FALLING 0x2
#define IRQ_TYPE_EDGE_BOTH (IRQ_TYPE_EDGE_RISING | IRQ_TYPE_EDGE_FALLING)
#define IRQ_TYPE_LEVEL_HIGH 0x4
#define IRQ_TYPE_LEVEL_LOW 0x8
#define IRQ_TYPE_LEVEL_MASK (IRQ_TYPE_LEVEL_HIGH | IRQ_TYPE_LEVEL_LOW)
#define IRQ_TYPE_SENSE_MASK 0xf
// Auto-probing asks the chip for this type (Part of autoprobe).
#define IRQ_TYPE_PROBE 0x10

// Settings word (`irq_desc.status`): driver-visible properties. Only the
// trigger bits and bits 8-19 may be changed through irq_modify_status.
#define IRQ_LEVEL (1U << 8)
#define IRQ_PER_CPU (1U << 9)
#define IRQ_NOPROBE (1U << 10)
#define IRQ_NOREQUEST (1U << 11)
#define IRQ_NOAUTOEN (1U << 12)
#define IRQ_NOBALANCE (1U << 13)
#define IRQ_MOVE_IN_PROCESS (1U << 14)
#define IRQ_NESTED (1U << 15)
#define IRQ_NOTHREAD (1U << 16)
#define IRQ_PERCPU_DEVICE_IDS (1U << 17)
#define IRQ_POLLED (1U << 18)
#define IRQ_EAGER_DISABLE (1U << 19)
#define IRQ_STATUS_MODIFIABLE 0xfff0fU

// State word (common data `state`), shared by every level of an interrupt.
#define IRQ_STATE_TRIGGER_MASK 0xfU
#define IRQ_STATE_MOVE_PENDING (1U << 8)
#define IRQ_STATE_ACTIVATED (1U << 9)
#define IRQ_STATE_NOBALANCE (1U << 10)
#define IRQ_STATE_PER_CPU (1U << 11)
#define IRQ_STATE_AFFINITY_SET (1U << 12)
#define IRQ_STATE_LEVEL (1U << 13)
#define IRQ_STATE_WAKEUP (1U << 14)
#define IRQ_STATE_MOVE_IN_PROCESS (1U << 15)
#define IRQ_STATE_DISABLED (1U << 16)
#define IRQ_STATE_MASKED (1U << 17)
#define IRQ_STATE_IN_PROGRESS (1U << 18)
#define IRQ_STATE_WAKE_ARMED (1U << 19)
#define IRQ_STATE_FORWARDED (1U << 20)
#define IRQ_STATE_MANAGED (1U << 21)
#define IRQ_STATE_STARTED (1U << 22)
#define IRQ_STATE_MANAGED_DOWN (1U << 23)
#define IRQ_STATE_SINGLE_TARGET (1U << 24)
#define IRQ_STATE_RESEND_IN_PROGRESS (1U << 31)

// What every level of one interrupt shares.
struct irq_common_data {
	u32 state;
	u32 node;
	void *handler_data;
	struct msi_desc *msi_desc;
	struct cpumask *affinity;
	struct cpumask *effective_affinity;
};

// One level of an interrupt in the domain hierarchy. The outermost level
// lives in the descriptor; `parent` leads toward the root controller.
struct irq_data {
	u32 mask;
	u32 irq;
	unsigned long hwirq;
	struct irq_common_data *common;
	struct irq_chip *chip;
	struct irq_domain *domain;
	struct irq_data *parent;
	void *chip_data;
};

// Chip flags (`irq_chip.flags`).
#define CHIP_SET_TYPE_MASKED (1UL << 0)
#define CHIP_EOI_IF_HANDLED (1UL << 1)
#define CHIP_MASK_ON_SUSPEND (1UL << 2)
#define CHIP_ONOFFLINE_ENABLED (1UL << 3)
#define CHIP_SKIP_SET_WAKE (1UL << 4)
#define CHIP_ONESHOT_SAFE (1UL << 5)
#define CHIP_EOI_THREADED (1UL << 6)

// Results of `set_affinity` and `set_type`: done, the core copies the
// mask or type; done, the chip updated the masks or the state word itself;
// done as 0 and nothing more is to be done by the callers above.
#define IRQ_SET_MASK_OK 0
#define IRQ_SET_MASK_OK_NOCOPY 1
#define IRQ_SET_MASK_OK_DONE 2

// Which chip state `get_irqchip_state` / `set_irqchip_state` address.
enum irqchip_irq_state {
	IRQCHIP_STATE_PENDING,
	IRQCHIP_STATE_ACTIVE,
	IRQCHIP_STATE_MASKED,
	IRQCHIP_STATE_LINE_LEVEL,
};

// A controller's operations on one interrupt of one level; an empty slot
// means the operation is not supported (or its default applies).
struct irq_chip {
	struct device *parent_device;
	const char *name;
	unsigned int (*startup)(struct irq_data *data);
	void (*shutdown)(struct irq_data *data);
	void (*enable)(struct irq_data *data);
	void (*disable)(struct irq_data *data);
	void (*ack)(struct irq_data *data);
	void (*mask)(struct irq_data *data);
	void (*mask_ack)(struct irq_data *data);
	void (*unmask)(struct irq_data *data);
	void (*eoi)(struct irq_data *data);
	int (*set_affinity)(struct irq_data *data, const struct cpumask *dest, bool force);
	int (*retrigger)(struct irq_data *data);
	int (*set_type)(struct irq_data *data, unsigned int flow_type);
	int (*set_wake)(struct irq_data *data, unsigned int on);
	void (*bus_lock)(struct irq_data *data);
	void (*bus_sync_unlock)(struct irq_data *data);
	void (*cpu_online)(struct irq_data *data);
	void (*cpu_offline)(struct irq_data *data);
	void (*suspend)(struct irq_data *data);
	void (*resume)(struct irq_data *data);
	void (*pm_shutdown)(struct irq_data *data);
	void (*calc_mask)(struct irq_data *data);
	void (*print_chip)(struct irq_data *data, struct seq_file *p);
	int (*request_resources)(struct irq_data *data);
	void (*release_resources)(struct irq_data *data);
	void (*compose_msi_msg)(struct irq_data *data, struct msi_msg *msg);
	void (*write_msi_msg)(struct irq_data *data, struct msi_msg *msg);
	int (*get_irqchip_state)(struct irq_data *data, enum irqchip_irq_state which, bool *state);
	int (*set_irqchip_state)(struct irq_data *data, enum irqchip_irq_state which, bool state);
	int (*set_vcpu_affinity)(struct irq_data *data, void *vcpu_info);
	void (*ipi_send_single)(struct irq_data *data, unsigned int cpu);
	void (*ipi_send_mask)(struct irq_data *data, const struct cpumask *dest);
	unsigned long flags;
};

// A flow handler: how a class of controller wants its interrupts driven
// around the device handlers.
typedef void (*irq_flow_handler_t)(struct irq_desc *desc);

// State-word access for chips and flow handlers.
static inline u32 irqd_state(const struct irq_data *d) { return d->common->state; }
static inline bool irqd_test(const struct irq_data *d, u32 bits) { return d->common->state & bits; }
static inline void irqd_set(struct irq_data *d, u32 bits) { d->common->state |= bits; }
static inline void irqd_clear(struct irq_data *d, u32 bits) { d->common->state &= ~bits; }
static inline u32 irqd_get_trigger_type(const struct irq_data *d)
{
	return d->common->state & IRQ_STATE_TRIGGER_MASK;
}
// A chip's set_type that takes over the state word's trigger bits itself
// (and answers IRQ_SET_MASK_OK_NOCOPY).
static inline void irqd_set_trigger_type(struct irq_data *d, u32 type)
{
	d->common->state = (d->common->state & ~IRQ_STATE_TRIGGER_MASK) | (type & IRQ_STATE_TRIGGER_MASK);
}
static inline unsigned long irqd_to_hwirq(const struct irq_data *d) { return d->hwirq; }
static inline void *irq_data_get_irq_chip_data(const struct irq_data *d) { return d->chip_data; }
static inline struct cpumask *irq_data_get_affinity_mask(struct irq_data *d)
{
	return d->common->affinity;
}
static inline struct cpumask *irq_data_get_effective_affinity_mask(struct irq_data *d)
{
	return d->common->effective_affinity;
}

__BEGIN_C
// The built-in chips: "none" stands in every new descriptor, "dummy" serves
// demultiplexers that need no controller access.
extern struct irq_chip no_irq_chip;
extern struct irq_chip dummy_irq_chip;

// Flow handlers.
void handle_fasteoi_irq(struct irq_desc *desc);
void handle_edge_irq(struct irq_desc *desc);
void handle_level_irq(struct irq_desc *desc);
void handle_simple_irq(struct irq_desc *desc);
void handle_untracked_irq(struct irq_desc *desc);
void handle_cpu_local_irq(struct irq_desc *desc);
void handle_cpu_local_devid_irq(struct irq_desc *desc);
void handle_bad_irq(struct irq_desc *desc);
// Called from the thread of a parent interrupt; may sleep.
void handle_nested_irq(unsigned int irq);

// Setters: -EINVAL for a number without descriptor.
int irq_set_chip(unsigned int irq, struct irq_chip *chip);
int irq_set_handler_data(unsigned int irq, void *data);
int irq_set_chip_data(unsigned int irq, void *data);
int irq_set_irq_type(unsigned int irq, unsigned int type);
struct irq_data *irq_get_irq_data(unsigned int irq);
void __irq_set_handler(unsigned int irq, irq_flow_handler_t handle, int is_chained, const char *name);
void irq_set_chip_and_handler_name(unsigned int irq, struct irq_chip *chip, irq_flow_handler_t handle,
                                   const char *name);
void irq_set_chained_handler_and_data(unsigned int irq, irq_flow_handler_t handle, void *data);
int irq_attach_msi_desc(unsigned int irq, struct msi_desc *entry);
int irq_attach_msi_desc_at(unsigned int base, unsigned int offset, struct msi_desc *entry);
void irq_modify_status(unsigned int irq, unsigned long clr, unsigned long set);

// Forwarding to the parent level, for chips of hierarchical domains.
void irq_chip_enable_parent(struct irq_data *data);
void irq_chip_disable_parent(struct irq_data *data);
void irq_chip_ack_parent(struct irq_data *data);
void irq_chip_mask_parent(struct irq_data *data);
void irq_chip_unmask_parent(struct irq_data *data);
void irq_chip_eoi_parent(struct irq_data *data);
int irq_chip_set_affinity_parent(struct irq_data *data, const struct cpumask *dest, bool force);
int irq_chip_set_type_parent(struct irq_data *data, unsigned int type);
int irq_chip_parent_set_wake(struct irq_data *data, unsigned int on);
int irq_chip_parent_set_vcpu_affinity(struct irq_data *data, void *vcpu_info);
int irq_chip_retrigger_up(struct irq_data *data);
int irq_chip_msi_compose(struct irq_data *data, struct msi_msg *msg);

// Runtime power of the chip's parent device while a handler is installed.
int irq_chip_power_get(struct irq_data *data);
int irq_chip_power_put(struct irq_data *data);

// CPU hot-plug: the chips' per-CPU online and offline operations.
void irq_chip_cpu_up(void);
void irq_chip_cpu_down(void);
__END_C

static inline void irq_set_chip_and_handler(unsigned int irq, struct irq_chip *chip,
                                            irq_flow_handler_t handle)
{
	irq_set_chip_and_handler_name(irq, chip, handle, nullptr);
}
static inline void irq_set_handler(unsigned int irq, irq_flow_handler_t handle)
{
	__irq_set_handler(irq, handle, 0, nullptr);
}
static inline void irq_set_status_flags(unsigned int irq, unsigned long set)
{
	irq_modify_status(irq, 0, set);
}
static inline void irq_clear_status_flags(unsigned int irq, unsigned long clr)
{
	irq_modify_status(irq, clr, 0);
}
static inline void irq_set_noprobe(unsigned int irq) { irq_modify_status(irq, 0, IRQ_NOPROBE); }
