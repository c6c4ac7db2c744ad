// PCI services used outside the PCI core.
#pragma once

#include <zorva/types.h>
#include <zorva/compiler.h>

struct fwnode_handle;
struct irq_domain;
struct msi_domain_spec;

__BEGIN_C
// Registers the CPU range [addr, addr + size) as PCI I/O space of a host.
int pci_io_range_register(struct fwnode_handle *fwnode, phys_addr_t addr, resource_size_t size);
// The logical I/O port of a CPU address, or all ones.
unsigned long pci_phys_to_pio(phys_addr_t addr);
// The CPU address of a memory-mapped logical port, or all ones.
phys_addr_t pci_pio_to_phys(unsigned long pio);
// A PCI MSI domain over an MSI controller's domain, or none.
struct irq_domain *pci_msi_create_irq_domain(struct fwnode_handle *fwnode, struct msi_domain_spec *info,
                                             struct irq_domain *parent);
__END_C
