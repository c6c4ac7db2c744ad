// Generic interrupt chips: a simple controller (one register per function,
// one bit per interrupt) describes its registers and gets ready-made mask,
// unmask, ack, EOI and wake operations, for a fixed range of interrupt
// numbers or for a domain whose interrupts are grouped into chips of N.
#pragma once

#include <zorva/types.h>
#include <zorva/compiler.h>
#include <zorva/list.h>
#include <zorva/spinlock.h>
#include <zorva/irq.h>

struct irq_domain;
struct irq_domain_operations;
struct device;

// Register offsets from the chip's base.
struct irq_chip_regs {
	unsigned long enable;
	unsigned long disable;
	unsigned long mask;
	unsigned long ack;
	unsigned long eoi;
	unsigned long type;
	unsigned long polarity;
};

struct irq_generic_chip_type {
	struct irq_chip chip;
	struct irq_chip_regs regs;
	irq_flow_handler_t handler;
	u32 type;
	u32 mask_shadow_own;
	u32 *mask_in_use;
};

struct irq_generic_chip {
	raw_spinlock_t lock;
	void *reg_base;
	u32 (*reg_read)(void *addr);
	void (*reg_write)(u32 val, void *addr);
	void (*suspend)(struct irq_generic_chip *gc);
	void (*resume)(struct irq_generic_chip *gc);
	unsigned int irq_base;
	unsigned int irq_cnt;
	u32 mask_shadow;
	u32 type_shadow;
	u32 polarity_shadow;
	u32 wake_capable;
	u32 wake_armed;
	unsigned int num_ct;
	void *private_data;
	unsigned long mapped_bits;
	unsigned long excluded_bits;
	struct irq_domain *domain;
	struct list_head list;
	struct irq_generic_chip_type chip_types[];
};

// Set-up flags.
#define GC_INIT_MASK_CACHE 0x1U
#define GC_INIT_NESTED_LOCK 0x2U
#define GC_MASK_CACHE_PER_TYPE 0x4U
#define GC_NO_MASK 0x8U
#define GC_BE_IO 0x10U

// The chips of a domain (hung on its `gc`).
struct irq_domain_generic_chips {
	u32 per_chip;
	u32 num_chips;
	u32 clear_flags;
	u32 set_flags;
	u32 setup_flags;
	struct irq_generic_chip *gc[];
};

static inline struct irq_generic_chip_type *irq_data_get_chip_type(struct irq_data *d)
{
	return container_of(d->chip, struct irq_generic_chip_type, chip);
}

__BEGIN_C
void irq_gc_mask_set_bit(struct irq_data *d);
void irq_gc_mask_clr_bit(struct irq_data *d);
void irq_gc_disable_reg_mask(struct irq_data *d);
void irq_gc_enable_reg_unmask(struct irq_data *d);
void irq_gc_ack_set_bit(struct irq_data *d);
void irq_gc_ack_clear_bit(struct irq_data *d);
void irq_gc_disable_and_ack(struct irq_data *d);
void irq_gc_eoi_bit(struct irq_data *d);
int irq_gc_wake(struct irq_data *d, unsigned int on);
void irq_gc_nothing(struct irq_data *d);

struct irq_generic_chip *irq_alloc_generic_chip(const char *name, int num_ct, unsigned int irq_base,
                                                void *reg_base, irq_flow_handler_t handler);
void irq_setup_generic_chip(struct irq_generic_chip *gc, u32 msk, unsigned int flags, unsigned int clr,
                            unsigned int set);
void irq_remove_generic_chip(struct irq_generic_chip *gc, u32 msk, unsigned int clr, unsigned int set);
int irq_setup_alt_chip(struct irq_data *d, unsigned int type);
int __irq_alloc_domain_generic_chips(struct irq_domain *d, int irqs_per_chip, int num_ct, const char *name,
                                     irq_flow_handler_t handler, unsigned int clr, unsigned int set,
                                     unsigned int gcflags);
struct irq_generic_chip *irq_get_domain_generic_chip(struct irq_domain *d, unsigned int hw_irq);
int irq_generic_chip_map(struct irq_domain *d, unsigned int virq, unsigned long hw_irq);
void irq_generic_chip_unmap(struct irq_domain *d, unsigned int virq);
extern const struct irq_domain_operations irq_generic_chip_ops;

// The same tied to a device: memory and set-up released with its driver.
struct irq_generic_chip *devm_irq_alloc_generic_chip(struct device *dev, const char *name, int num_ct,
                                                     unsigned int irq_base, void *reg_base,
                                                     irq_flow_handler_t handler);
int devm_irq_setup_generic_chip(struct device *dev, struct irq_generic_chip *gc, u32 msk, unsigned int flags,
                                unsigned int clr, unsigned int set);

// The system-core hooks over every generic chip (suspend, resume,
// shutdown).
int irq_gc_suspend(void);
void irq_gc_resume(void);
void irq_gc_shutdown(void);
__END_C
