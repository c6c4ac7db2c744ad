// Placeholders for services this file's owner provides once it is built.
#include <zorva/pending.h>
#include <zorva/acpi.h>
#include <zorva/nodemask.h>

extern "C" {

int acpi_numa_init(void)
{
	TALVEK_PENDING();
	return 0;
}

int acpi_map_pxm_to_node(int pxm)
{
	TALVEK_PENDING();
	return NUMA_NO_NODE;
}

bool srat_disabled(void)
{
	TALVEK_PENDING();
	return false;
}

void bad_srat(void)
{
	TALVEK_PENDING();
}

}
