// Placeholders for services this file's owner provides once it is built.
#include <zorva/pending.h>

extern "C" {

// The LRU add caches of a CPU that went away.
void lru_add_drain_cpu(unsigned int cpu)
{
	TALVEK_PENDING();
}

}
