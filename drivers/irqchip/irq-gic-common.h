// Routines shared by the GICv3 and GICv2 drivers: trigger configuration,
// the default programming of the distributor and of a CPU's private
// interrupts, and the walker of the erratum tables.
#pragma once

#include <zorva/types.h>
#include <zorva/compiler.h>

// One known erratum: matched on (IIDR & mask) == iidr, then enabled when
// `init` agrees for the driver's data. A table ends with an entry without
// description.
struct gic_erratum_entry {
	const char *desc;
	bool (*init)(void *data);
	u32 iidr;
	u32 mask;
};

// Default priority of every interrupt, four IDs per word.
#define GICD_INT_DEF_PRI_X4 0xa0a0a0a0U

__BEGIN_C
// Programs the trigger of interrupt `irq` in the configuration registers at
// `base` (a distributor, or an SGI frame for IDs below 32): level types
// clear its edge bit, edge types set it. 0, or -EINVAL when an SPI's bit did
// not stick (a PPI that does not stick is only reported).
int gic_configure_trigger(unsigned int irq, unsigned int type, void *base, void (*sync_access)(void));
// Every SPI below `gic_irqs`: level-triggered, default priority, inactive
// and disabled.
void gic_dist_defaults(void *base, unsigned int gic_irqs, void (*sync_access)(void));
// A CPU's SGIs and PPIs at `base`: inactive, PPIs disabled, SGIs enabled,
// default priority.
void gic_cpu_defaults(void *base, void (*sync_access)(void));
void gic_apply_errata(u32 iidr, const struct gic_erratum_entry *quirks, void *data);
__END_C
