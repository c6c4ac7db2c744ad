// Placeholders for services this file's owner provides once it is built.
#include <zorva/pending.h>
#include <zorva/start.h>

extern "C" {

void acpi_early_setup(void)
{
	TALVEK_PENDING();
}

void acpi_subsystem_enable(void)
{
	TALVEK_PENDING();
}

}

#include <zorva/acpi.h>

// The machine is described by the device tree until the architecture's boot
// decision enables ACPI.
int acpi_disabled = 1;
