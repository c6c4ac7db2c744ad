// Placeholders for services this file's owner provides once it is built.
#include <zorva/pending.h>
#include <zorva/pci.h>
#include <zorva/errno.h>

extern "C" {

// The range record cannot be allocated until the slab allocator exists.
int pci_io_range_register(struct fwnode_handle *fwnode, phys_addr_t addr, resource_size_t size)
{
	TALVEK_PENDING();
	return -ENOMEM;
}

unsigned long pci_phys_to_pio(phys_addr_t addr)
{
	TALVEK_PENDING();
	return ~0UL;
}

}
