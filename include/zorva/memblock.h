// The boot-time memory allocator.
#pragma once
#include <zorva/types.h>
#include <zorva/compiler.h>

#define NUMA_NO_NODE (-1)
#define BOOTMEM_ALLOC_ACCESSIBLE 0

__BEGIN_C
int memblock_reserve(phys_addr_t base, phys_addr_t size);
int memblock_add(phys_addr_t base, phys_addr_t size);
int memblock_flag_hotplug(phys_addr_t base, phys_addr_t size);
void *memblock_virt_alloc_try_nid(phys_addr_t size, phys_addr_t align, phys_addr_t min_addr,
                                  phys_addr_t max_addr, int nid);
// Returns boot memory taken by the allocation above.
void __memblock_free_early(phys_addr_t base, phys_addr_t size);
__END_C
