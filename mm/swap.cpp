// Placeholders for services this file's owner provides once it is built.
#include <zorva/pending.h>
#include "internal.h"

extern "C" {

// The LRU add caches of a CPU that went away.
void lru_add_drain_cpu(unsigned int cpu)
{
	TALVEK_PENDING();
}

void lru_drain_all_cpus(void)
{
	TALVEK_PENDING();
}

}
