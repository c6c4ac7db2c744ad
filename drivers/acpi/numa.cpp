// Placeholders for services this file's owner provides once it is built.
#include <zorva/pending.h>
#include <zorva/acpi.h>
#include <zorva/nodemask.h>
#include <zorva/errno.h>

extern "C" {

// No SRAT is parsed until the table layer exists: the no-table error.
int acpi_numa_init(void)
{
	TALVEK_PENDING();
	return -ENOENT;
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
