// Placeholders for services this file's owner provides once it is built.
#include <zorva/pending.h>
#include <zorva/dma-contiguous.h>

extern "C" {

void dma_contiguous_reserve(phys_addr_t limit)
{
	TALVEK_PENDING();
}

}
