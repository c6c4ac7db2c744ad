// Per-CPU interrupt partitions: one per-CPU interrupt (a PPI) split into
// several interrupts, one per group of CPUs, each with its own number and
// handler.
#pragma once

#include <zorva/types.h>
#include <zorva/compiler.h>
#include <zorva/cpumask.h>
#include <zorva/irqdomain.h>

struct irq_desc;

// One group of CPUs, named by a firmware node.
struct ppi_partition_affinity {
	struct cpumask mask;
	struct fwnode_handle *partition_id;
};

struct ppi_partition_desc {
	int nr_parts;
	struct ppi_partition_affinity *parts;   // owned by the caller
	struct irq_domain *domain;              // hardware ID = partition index
	struct irq_desc *chained_desc;          // the underlying per-CPU interrupt
	unsigned long *bitmap;                  // partitions with an interrupt allocated
	struct irq_domain_operations ops;       // the caller's, with this library's alloc and free
};

__BEGIN_C
// Splits per-CPU interrupt `chained_irq` into `nr_parts` partitions; the
// caller's operations must provide select and translate (the translation
// gives the partition index). None on failure.
struct ppi_partition_desc *ppi_partition_desc_create(struct fwnode_handle *fwnode,
                                                     struct ppi_partition_affinity *parts, int nr_parts,
                                                     int chained_irq,
                                                     const struct irq_domain_operations *ops);
// The index of the partition named `partition_id`, or -EINVAL.
int ppi_partition_index_of(struct ppi_partition_desc *desc, struct fwnode_handle *partition_id);
struct irq_domain *ppi_partition_domain_of(struct ppi_partition_desc *desc);
__END_C
