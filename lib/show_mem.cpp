// Placeholders for services this file's owner provides once it is built.
#include <zorva/pending.h>
#include <zorva/mm.h>

extern "C" void show_memory_summary(unsigned int filter, nodemask_t *nodemask)
{
	TALVEK_PENDING();
}
