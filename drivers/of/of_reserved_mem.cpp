// Placeholders for services this file's owner provides once it is built.
#include <zorva/pending.h>
#include <zorva/of_reserved_mem.h>

extern "C" {

void rmem_save_node(unsigned long node, const char *uname, phys_addr_t base, phys_addr_t size)
{
	TALVEK_PENDING();
}

void rmem_boot_setup(void)
{
	TALVEK_PENDING();
}

}
