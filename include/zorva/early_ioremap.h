// Early mappings: temporary mappings of physical memory through fixmap
// slots (seven slots of four pages), before ioremap and the linear map exist.
#pragma once

#include <zorva/types.h>
#include <zorva/compiler.h>

__BEGIN_C
// Set by "early_ioremap_debug": every mapping and unmapping is reported.
extern int early_ioremap_debug;
int early_ioremap_debug_option(char *value);
// Computes the slots' addresses (none may be in use).
void early_mappings_setup(void);
// The final page tables are in place.
void early_mappings_reset(void);
// A mapping of size bytes at phys with the protection, or null (no free
// slot, an empty or wrapping range, more than four pages).
void *__early_ioremap(phys_addr_t phys_addr, unsigned long size, u64 prot);
// The same as device memory, normal memory, and read-only normal memory.
void *early_ioremap(phys_addr_t phys_addr, unsigned long size);
void *early_map_memory(phys_addr_t phys_addr, unsigned long size);
void *early_map_memory_ro(phys_addr_t phys_addr, unsigned long size);
// Releases a mapping given the address and size it was made with.
void early_iounmap(void *addr, unsigned long size);
void early_unmap(void *addr, unsigned long size);
// Copies physical memory through successive mappings.
void early_copy_from_phys(void *dest, phys_addr_t src, unsigned long size);
// Warns about mappings never released (a late initcall); 1 when there were.
int early_mappings_leak_check(void);
__END_C
