// The ACPI support as the rest of the kernel sees it.
#pragma once

#include <zorva/compiler.h>

__BEGIN_C
// 1 while the machine is described by the device tree (the initial state),
// 0 once ACPI was chosen.
extern int acpi_disabled;
// Replaces firmware tables by ones supplied with the initial RAM disk.
void acpi_table_upgrade(void);
__END_C
