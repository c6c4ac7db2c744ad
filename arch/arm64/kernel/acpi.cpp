// Placeholders for services this file's owner provides once it is built.
#include <zorva/pending.h>
#include <asm/acpi.h>

extern "C" {

void arm64_acpi_boot_decide(void)
{
	TALVEK_PENDING();
}

bool arm64_acpi_psci_present(void)
{
	TALVEK_PENDING();
	return false;
}

bool arm64_acpi_psci_uses_hvc(void)
{
	TALVEK_PENDING();
	return false;
}

// No CPU is started through the parking protocol yet.
bool arm64_acpi_parking_protocol_valid(int cpu)
{
	TALVEK_PENDING();
	return false;
}

}
