// Placeholders for services this file's owner provides once it is built.
#include <zorva/pending.h>
#include <zorva/pci.h>

extern "C" {

int pci_io_range_register(struct fwnode_handle *fwnode, phys_addr_t addr, resource_size_t size)
{
	TALVEK_PENDING();
	return 0;
}

unsigned long pci_phys_to_pio(phys_addr_t addr)
{
	TALVEK_PENDING();
	return ~0UL;
}

}
