// Placeholders for services this file's owner provides once it is built.
#include <zorva/pending.h>
#include <zorva/start.h>
#include <zorva/nodemask.h>

extern "C" {

// Until cpusets exist every task may use every node.
void cpuset_current_mems_allowed(nodemask_t *mask)
{
	TALVEK_PENDING();
	for (unsigned long &word : mask->bits)
		word = ~0UL;
}

void cpuset_boot_setup(void)
{
	TALVEK_PENDING();
}

}
