// PCI I/O windows in the logical port space: a host bridge's CPU window
// registers as a memory-mapped range of the logical port allocator, and
// ports and CPU addresses translate through it.
#include <zorva/pci.h>
#include <zorva/errno.h>
#include <zorva/logic_pio.h>
#include <zorva/slab.h>
#include <asm/io.h>

extern "C" {

int pci_io_range_register(struct fwnode_handle *fwnode, phys_addr_t addr, resource_size_t size)
{
	if (!size || addr + size - 1 < addr)
		return -EINVAL;
	struct logic_pio_range *range = (struct logic_pio_range *)kzalloc(sizeof(*range), GFP_ATOMIC);
	if (!range)
		return -ENOMEM;
	range->fwnode = fwnode;
	range->hw_start = addr;
	range->size = size;
	range->flags = LOGIC_PIO_CPU_MMIO;
	int ret = logic_pio_add_range(range);
	// A host registered before keeps its first record: this one is not
	// on the list and goes too.
	if (ret || logic_pio_find_by_fwnode(fwnode) != range)
		kfree(range);
	return ret;
}

phys_addr_t pci_pio_to_phys(unsigned long pio)
{
	if (pio >= MMIO_UPPER_LIMIT)
		return (phys_addr_t)~0ULL;
	return logic_pio_to_hw_address(pio);
}

unsigned long pci_phys_to_pio(phys_addr_t addr)
{
	return logic_pio_from_cpu_address(addr);
}

}
