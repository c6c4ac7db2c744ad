// Placeholders for services this file's owner provides once it is built.
#include <zorva/pending.h>
#include <zorva/errno.h>
#include <zorva/of_reserved_mem.h>

extern "C" {

// Set-up of a "shared-dma-pool" reserved region. Until the coherent pools
// exist no region is taken, so the region keeps no operations.
int rmem_dma_setup(struct rmem_region *rmem)
{
	TALVEK_PENDING();
	return -ENODEV;
}

}
