// Mapping device memory into the kernel's address space.
#pragma once

#include <zorva/types.h>
#include <zorva/compiler.h>

__BEGIN_C
void ioremap_huge_setup(void);
// The generic page-range mapper of the I/O mappings: enters [addr, end) of
// the kernel's space for phys onwards, with 512 MiB blocks where the range
// allows; 0 or -ENOMEM. The range must be unmapped.
int ioremap_map_range(unsigned long addr, unsigned long end, phys_addr_t phys, u64 prot);
__END_C
