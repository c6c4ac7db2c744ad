// Placeholders for services this file's owner provides once it is built.
// No capacity is read or scaled until the capacity layer exists: every CPU
// keeps the default capacity.
#include <zorva/pending.h>
#include <zorva/cpu.h>

extern "C" {

bool topology_parse_cpu_capacity(struct dt_node *cpu_node, int cpu)
{
	TALVEK_PENDING();
	return false;
}

void topology_normalize_cpu_scale(void)
{
	TALVEK_PENDING();
}

}
