// Cache maintenance by virtual address range, and the instruction-cache
// synchronisation of code written at run time.
#pragma once

#include <zorva/types.h>
#include <zorva/compiler.h>

__BEGIN_C
// Makes [start, end) coherent for instruction fetch; 0, or -EFAULT when a
// line of a user range is not mapped.
int flush_icache_range(unsigned long start, unsigned long end);
// Clean and invalidate to the point of coherency (two names, one routine).
void arm64_dcache_clean_range(void *start, size_t size);
void arm64_dcache_flush_poc(void *start, size_t size);
void arm64_dcache_clean_pou(void *start, size_t size);
void arm64_dcache_clean_poc(void *start, size_t size);
// Invalidate; partly covered end lines are cleaned and invalidated.
void arm64_dcache_inval_range(void *start, size_t size);
// The same by [start, end), callable with the MMU off (head.S).
void arm64_inval_dcache_area(void *start, void *end);
// Streaming DMA; direction 0 both ways, 1 to the device, 2 from the device.
void arm64_dma_map_area(void *start, size_t size, int direction);
void arm64_dma_unmap_area(void *start, size_t size, int direction);
// Instructions written at [addr, addr + len) through a data mapping become
// visible to fetch, whatever the instruction cache's aliasing.
void arm64_sync_icache_aliases(void *addr, unsigned long len);

// The page flag that says the data cache of a page is clean to the point of
// unification for instruction fetch (the next user mapping syncs it).
#define PG_dcache_clean PG_arch_1
struct page;
// A page written by the kernel: the caches are made coherent lazily, when
// the page is next mapped where instructions or user space may see it.
void flush_dcache_page(struct page *page);

void clear_page(void *page);
void copy_page(void *to, const void *from);
void __cpu_clear_user_page(void *addr, unsigned long user_addr);
__END_C
