// Placeholders for services this file's owner provides once it is built.
#include <zorva/pending.h>
#include <zorva/acpi.h>

extern "C" void acpi_table_upgrade(void)
{
	TALVEK_PENDING();
}
