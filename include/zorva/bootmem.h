// The boot-allocation interface on top of the boot memory regions, and the
// hand-over of boot memory to the page allocator.
#pragma once
#include <zorva/types.h>
#include <zorva/compiler.h>

__BEGIN_C
// After the hand-over: gives every whole page of a boot-reserved range to
// the page allocator (the leak detector forgets the range first).
void bootmem_free_late(phys_addr_t addr, phys_addr_t size);
// Frees the whole pages of [start, end) to the page allocator (filling them
// with poison when it is below 256) and reports "Freeing <name> memory".
unsigned long free_reserved_area(void *start, void *end, int poison, const char *name);
__END_C
