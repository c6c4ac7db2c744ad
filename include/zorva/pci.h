// PCI services used outside the PCI core.
#pragma once

#include <zorva/types.h>
#include <zorva/compiler.h>

struct fwnode_handle;

__BEGIN_C
// Registers the CPU range [addr, addr + size) as PCI I/O space of a host.
int pci_io_range_register(struct fwnode_handle *fwnode, phys_addr_t addr, resource_size_t size);
// The logical I/O port of a CPU address, or all ones.
unsigned long pci_phys_to_pio(phys_addr_t addr);
__END_C
