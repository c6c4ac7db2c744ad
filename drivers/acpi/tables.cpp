// Placeholders for services this file's owner provides once it is built.
#include <zorva/pending.h>
#include <zorva/acpi.h>
#include <zorva/errno.h>

extern "C" void acpi_table_upgrade(void)
{
	TALVEK_PENDING();
}

// ACPI status "not found": no table can be had yet.
extern "C" u32 acpi_get_table(const char *signature, u32 instance, struct acpi_table_header **out_table)
{
	TALVEK_PENDING();
	return 5;
}

extern "C" void acpi_put_table(struct acpi_table_header *table)
{
	TALVEK_PENDING();
}

// No interrupt controller is described to ACPI's interrupt layer yet.
extern "C" int acpi_register_gsi(struct device *dev, u32 gsi, unsigned int trigger)
{
	TALVEK_PENDING();
	return -EINVAL;
}
