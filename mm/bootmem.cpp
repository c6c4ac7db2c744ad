// Placeholders for services this file's owner provides once it is built.
#include <zorva/pending.h>
#include <zorva/bootmem.h>

extern "C" {

void bootmem_free_late(phys_addr_t addr, phys_addr_t size)
{
	TALVEK_PENDING();
}

}
