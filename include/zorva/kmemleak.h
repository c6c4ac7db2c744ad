// The memory leak detector's registration of memory that does not come from
// the slab allocator.
#pragma once
#include <zorva/types.h>
#include <zorva/compiler.h>

__BEGIN_C
// Registers a block at a kernel address; reported as a leak when fewer than
// min_count references to it are found.
void kmemleak_alloc(const void *ptr, size_t size, int min_count, gfp_t gfp);
// One block per possible CPU's copy of a per-CPU allocation.
void kmemleak_alloc_percpu(const void *ptr, size_t size, gfp_t gfp);
// Forgets a registered block (a slab object, a per-CPU block).
void kmemleak_free(const void *ptr);
void kmemleak_free_percpu(const void *ptr);
// Forgets [phys, phys + size) of a registered block.
void kmemleak_free_part_phys(phys_addr_t phys, size_t size);
__END_C
