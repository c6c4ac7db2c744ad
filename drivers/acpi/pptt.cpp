// Placeholders for services this file's owner provides once it is built.
// Without the processor-properties table parser there is no table: every
// query answers as for a machine that has none.
#include <zorva/pending.h>
#include <zorva/acpi.h>
#include <zorva/errno.h>

extern "C" {

int find_acpi_cpu_topology(unsigned int cpu, int level)
{
	TALVEK_PENDING();
	return -ENOENT;
}

int find_acpi_cpu_topology_package(unsigned int cpu)
{
	TALVEK_PENDING();
	return -ENOENT;
}

int find_acpi_cpu_cache_topology(unsigned int cpu, int level)
{
	TALVEK_PENDING();
	return -ENOENT;
}

int acpi_find_last_cache_level(unsigned int cpu)
{
	TALVEK_PENDING();
	return 0;
}

}
