// The GICv3 driver's state and the services its files share: the
// distributor and redistributor regions, the per-CPU redistributor records
// shared with the ITS layer, the redistributor walk, the system-register
// CPU interface and the inter-processor interrupt sender.
#pragma once

#include <zorva/types.h>
#include <zorva/compiler.h>
#include <zorva/jump_label.h>
#include <zorva/cpumask.h>
#include <zorva/percpu.h>
#include <asm/smp.h>
#include <asm/sysreg.h>
#include "irq-gic-v3-regs.h"

struct fwnode_handle;
struct irq_domain;
struct irq_domain_operations;
struct ppi_partition_desc;
struct page;
struct dt_node;
struct pt_regs;
struct notifier_entry;

// One redistributor region as the firmware describes it.
struct gicv3_rdist_region {
	void *redist_base;          // mapped address of its first frame
	phys_addr_t phys_base;
	bool single_redist;         // exactly one redistributor (ACPI GICC entries)
};

// One CPU's redistributor.
struct gicv3_cpu_rdist {
	void *rd_base;              // mapped RD frame
	struct page *pend_page;     // LPI pending table (set by the ITS layer)
	phys_addr_t phys_base;      // physical address of the RD frame
};

#define RDIST_FLAGS_PROPBASE_NEEDS_FLUSHING BIT(0)

// What the distributor's and redistributors' users share.
struct gicv3_rdist_info {
	struct gicv3_cpu_rdist *rdist;   // per CPU
	struct page *prop_page;          // the LPI property table (set by the ITS layer)
	u64 flags;
	u32 gicd_typer;
	bool has_vlpis;                  // every redistributor has VLPIS
	bool has_direct_lpi;             // every redistributor has DirectLPI
};

struct gicv3_state {
	struct fwnode_handle *fwnode;
	void *dist_base;
	struct gicv3_rdist_region *redist_regions;
	struct gicv3_rdist_info rdists;
	struct irq_domain *domain;
	u64 redist_stride;
	u32 nr_redist_regions;
	bool has_rss;
	unsigned int irq_nr;
	struct ppi_partition_desc *ppi_descs[16];
};

// The split-EOI switch: on while its count is positive; off when the kernel
// did not enter at EL2.
extern struct static_key gicv3_split_eoi;
extern struct gicv3_state gicv3_data;
// The operations of the per-CPU partition domains.
extern const struct irq_domain_operations gicv3_partition_domain_ops;

static inline struct gicv3_cpu_rdist *gicv3_rdist_of(unsigned int cpu)
{
	return per_cpu_ptr(gicv3_data.rdists.rdist, cpu);
}

// The affinity value GICR_TYPER and GICD_IROUTER use for an MPIDR:
// Aff3.Aff2.Aff1.Aff0 packed into 32 bits.
static inline u32 gic_mpidr_to_affinity32(u64 mpidr)
{
	return (u32)(((mpidr >> 32) & 0xff) << 24 | (mpidr & 0xffffff));
}

// One ICC_SGI1R_EL1 value: SGI `sgi` to the CPUs of `tlist` (bit n = Aff0
// n % 16) in the cluster of `cluster_id` (an MPIDR with Aff0 bits [3:0]
// clear; Aff0 bits [7:4] select the range).
static inline u64 gic_sgi1r_value(u64 cluster_id, u16 tlist, unsigned int sgi)
{
	u64 aff3 = (cluster_id >> 32) & 0xff, aff2 = (cluster_id >> 16) & 0xff;
	u64 aff1 = (cluster_id >> 8) & 0xff, rs = (cluster_id >> 4) & 0xf;
	return (u64)sgi << 24 | rs << 44 | aff3 << 48 | aff2 << 32 | aff1 << 16 | tlist;
}

// Calls emit(value) once per ICC_SGI1R_EL1 write that sends `sgi` to the
// CPUs of `mask`: CPUs are walked in increasing order, and each run of
// consecutive ones whose MPIDRs differ only in Aff0 bits [3:0] shares one
// write.
template <class Emit>
void gic_for_each_sgi1r(const struct cpumask *mask, unsigned int sgi, const u64 *hwids, Emit emit)
{
	// No cluster ID has bits 31:24 set: this one matches none.
	u64 cluster = ~0UL;
	u16 tlist = 0;
	// The mask's words are scanned in place: this runs for every IPI.
	unsigned int words = BITS_TO_LONGS(nr_cpu_ids);
	for (unsigned int w = 0; w < words; w++) {
		for (unsigned long bits = cpumask_bits(mask)[w]; bits; bits &= bits - 1) {
			unsigned int cpu = w * BITS_PER_LONG + (unsigned int)__builtin_ctzl(bits);
			if (cpu >= nr_cpu_ids)
				break;
			u64 mpidr = hwids[cpu] & MPIDR_HWID_MASK;
			if ((mpidr & ~0xfUL) != cluster) {
				if (tlist)
					emit(gic_sgi1r_value(cluster, tlist, sgi));
				cluster = mpidr & ~0xfUL;
				tlist = 0;
			}
			tlist |= (u16)(1U << (mpidr & 0xf));
		}
	}
	if (tlist)
		emit(gic_sgi1r_value(cluster, tlist, sgi));
}

__BEGIN_C
// The root handler: every interrupt the CPU interface signals.
void gicv3_root_handler(struct pt_regs *regs);
int gicv3_init_bases(void *dist_base, struct gicv3_rdist_region *rdist_regs, u32 nr_redist_regions,
                     u64 redist_stride, struct fwnode_handle *handle);
void gic_do_wait_for_rwp(void *base);
void gic_enable_redist(bool enable);
int gicv3_cpu_bringup(unsigned int cpu);
void gicv3_sgi_send(const struct cpumask *mask, unsigned int sgi);
// The CPU power-management listener: the CPU interface and redistributor
// around a low-power state.
int gicv3_cpu_pm_notify(struct notifier_entry *self, unsigned long cmd, void *v);

// Walks every redistributor frame of every region: fn(region, frame, typer,
// data) returning 0 ends the walk with 0; -ENODEV when no frame took it or
// a region holds no redistributor.
int gic_iterate_rdists(int (*fn)(struct gicv3_rdist_region *region, void *frame, u64 typer, void *data),
                       void *data);
// Finds the running CPU's redistributor and records it; 0 or -ENODEV.
int gic_populate_rdist(void);

// The ITS layer, started when the distributor supports LPIs.
int its_subsystem_init(struct fwnode_handle *handle, struct gicv3_rdist_info *rdists,
                       struct irq_domain *parent_domain);
int its_cpu_bringup(void);

void gicv3_ppi_partitions_populate(struct dt_node *gic_node);
int gicv3_of_probe(struct dt_node *node, struct dt_node *parent);
__END_C
