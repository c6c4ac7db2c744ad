// Free areas in an IOMMU's allocation bitmap: the first run of clear bits
// that fits, respects an alignment and does not cross a boundary of the
// device's segment size.
#pragma once

#include <zorva/types.h>
#include <zorva/compiler.h>

__BEGIN_C
// Whether `nr` entries from `index`, offset by `shift`, cross a multiple of
// `boundary_size` (a non-zero power of two).
bool iommu_span_crosses_boundary(unsigned long index, unsigned long nr, unsigned long shift,
                                 unsigned long boundary_size);
// Sets and returns the first area of `nr` clear bits at or after `start`
// below size - 1; all ones when there is none.
unsigned long iommu_area_alloc(unsigned long *map, unsigned long size, unsigned long start,
                               unsigned int nr, unsigned long shift, unsigned long boundary_size,
                               unsigned long align_mask);
__END_C
