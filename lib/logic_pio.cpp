// Placeholders for services this file's owner provides once it is built.
#include <zorva/pending.h>
#include <zorva/logic_pio.h>

extern "C" {

struct logic_pio_range *logic_pio_find_by_fwnode(struct fwnode_handle *fwnode)
{
	TALVEK_PENDING();
	return nullptr;
}

unsigned long logic_pio_hw_to_pio(struct fwnode_handle *fwnode, resource_size_t hw_addr,
                                  resource_size_t size)
{
	TALVEK_PENDING();
	return ~0UL;
}

}
