// The architecture's side of ACPI: the boot decision and the FADT's
// architecture boot flags.
#pragma once

#include <zorva/compiler.h>

__BEGIN_C
void arm64_acpi_boot_decide(void);
bool arm64_acpi_psci_present(void);
bool arm64_acpi_psci_uses_hvc(void);
// Whether the CPU was started through the ACPI parking protocol.
bool arm64_acpi_parking_protocol_valid(int cpu);
__END_C
