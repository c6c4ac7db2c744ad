// Placeholders for services this file's owner provides once it is built.
#include <zorva/pending.h>
#include <zorva/start.h>
#include <zorva/rmap.h>

extern "C" {

void anon_vma_cache_setup(void)
{
	TALVEK_PENDING();
}

}
