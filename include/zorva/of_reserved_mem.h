// Reserved memory regions described by /reserved-memory.
#pragma once

#include <zorva/types.h>
#include <zorva/compiler.h>

__BEGIN_C
// Records a region met by the boot scan of the flattened tree (node offset,
// unit name, first range; base and size 0 for a region still to be placed).
void rmem_save_node(unsigned long node, const char *uname, phys_addr_t base, phys_addr_t size);
// Places and sets up the recorded regions, after the scan.
void rmem_boot_setup(void);
__END_C
