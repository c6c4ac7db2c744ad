// Large hash tables sized from the amount of memory at boot.
#pragma once
#include <zorva/types.h>
#include <zorva/compiler.h>

// Allocate from boot memory (callers that run before the page allocator).
#define HT_BOOT_MEMORY 0x1
// A table smaller than one page is acceptable; *shift passes in the
// smallest shift allowed. Needs HT_BOOT_MEMORY.
#define HT_SMALL_OK 0x2
// Zero the table when it comes from the page allocator or vmalloc (boot
// memory is zeroed anyway).
#define HT_ZEROED 0x4

__BEGIN_C
// Later tables come from vmalloc, spread over the nodes ("hashdist=").
extern int hashdist;
// Allocates a table of 2^shift buckets of bucketsize bytes: numentries of
// them, or (0) one per 2^scale bytes of memory, bounded by the limits (0:
// none). Halves the size until an allocation succeeds; panics when none
// does. shift and mask may be null.
void *boot_hash_table_alloc(const char *name, unsigned long bucketsize, unsigned long numentries,
                            int scale, int flags, unsigned int *shift, unsigned int *mask,
                            unsigned long low_limit, unsigned long high_limit);
__END_C
