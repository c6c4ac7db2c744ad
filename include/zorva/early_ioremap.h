// Boot-time temporary mappings of physical memory, made through fixmap slots
// before the kernel's page tables are final.
#pragma once

#include <zorva/compiler.h>

__BEGIN_C
// Prepares the early-ioremap slots of the fixmap.
void early_ioremap_setup(void);
// Ends the boot-time temporary mappings.
void early_ioremap_reset(void);
__END_C
