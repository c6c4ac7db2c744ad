// The memory leak detector: every tracked block (slab objects, vmalloc
// areas, per-CPU blocks, boot-memory blocks) is recorded with its
// allocation trace, and a scan of memory for pointers to the blocks reports
// the ones nothing points to. The annotations below tell it of blocks and of
// what to scan; until the detector is enabled they only go to its early log.
#pragma once
#include <zorva/types.h>
#include <zorva/compiler.h>

struct vm_kernel_area;

__BEGIN_C
// A block at a kernel address; reported as a leak when fewer than min_count
// references to it are found (0: never reported, scanned; -1: neither).
void kmemleak_alloc(const void *ptr, size_t size, int min_count, gfp_t gfp);
// One block per possible CPU's copy of a per-CPU allocation.
void kmemleak_alloc_percpu(const void __percpu *ptr, size_t size, gfp_t gfp);
// A vmalloc area: the block needs two references, the area record being one.
void kmemleak_vmalloc(const struct vm_kernel_area *area, size_t size, gfp_t gfp);
void kmemleak_free(const void *ptr);
// Forgets [ptr, ptr + size) of a block, keeping what lies around it.
void kmemleak_free_part(const void *ptr, size_t size);
void kmemleak_free_percpu(const void __percpu *ptr);
// Records the current back trace as the block's allocation trace.
void kmemleak_update_trace(const void *ptr);
// Never reported (still scanned) / neither reported nor scanned.
void kmemleak_not_leak(const void *ptr);
void kmemleak_ignore(const void *ptr);
// Scans only the given parts of the block (size all ones: to its end).
void kmemleak_scan_area(const void *ptr, size_t size, gfp_t gfp);
// The block's contents hold no pointers.
void kmemleak_no_scan(const void *ptr);
// The same for physical addresses of the linear map.
void kmemleak_alloc_phys(phys_addr_t phys, size_t size, int min_count, gfp_t gfp);
void kmemleak_free_part_phys(phys_addr_t phys, size_t size);
void kmemleak_not_leak_phys(phys_addr_t phys);
void kmemleak_ignore_phys(phys_addr_t phys);
__END_C

__BEGIN_C
void kmemleak_boot_setup(void);
__END_C
