// The memory leak detector's registration of memory that does not come from
// the slab allocator.
#pragma once
#include <zorva/types.h>
#include <zorva/compiler.h>

__BEGIN_C
// Registers a block at a kernel address; reported as a leak when fewer than
// min_count references to it are found.
void kmemleak_alloc(const void *ptr, size_t size, int min_count, gfp_t gfp);
// Forgets [phys, phys + size) of a registered block.
void kmemleak_free_part_phys(phys_addr_t phys, size_t size);
__END_C

__BEGIN_C
void kmemleak_boot_setup(void);
__END_C
