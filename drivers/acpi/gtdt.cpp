// Placeholders for services this file's owner provides once it is built.
#include <zorva/pending.h>
#include <zorva/acpi.h>
#include <zorva/errno.h>

extern "C" {

// No table can be read yet.
int acpi_gtdt_init(struct acpi_table_header *table, int *platform_timer_count)
{
	TALVEK_PENDING();
	if (platform_timer_count)
		*platform_timer_count = 0;
	return -EINVAL;
}

int gtdt_map_timer_ppi(int type)
{
	TALVEK_PENDING();
	return 0;
}

bool gtdt_timer_stops_in_c3(int type)
{
	TALVEK_PENDING();
	return false;
}

// No memory-mapped timer block is described.
int gtdt_timer_mem_init(struct arch_timer_mem *timer_mem, int *timer_count)
{
	TALVEK_PENDING();
	*timer_count = 0;
	return 0;
}

}
