// Free areas in an IOMMU's allocation bitmap, kept off the segment
// boundaries a device cannot have one mapping cross.
#include <zorva/iommu-helper.h>
#include <zorva/bitmap.h>
#include <zorva/bug.h>

extern "C" {

bool iommu_span_crosses_boundary(unsigned long index, unsigned long nr, unsigned long shift,
                                 unsigned long boundary_size)
{
	BUG_ON(!boundary_size || (boundary_size & (boundary_size - 1)));
	return ((shift + index) & (boundary_size - 1)) + nr > boundary_size;
}

unsigned long iommu_area_alloc(unsigned long *map, unsigned long size, unsigned long start,
                               unsigned int nr, unsigned long shift, unsigned long boundary_size,
                               unsigned long align_mask)
{
	// The last bit of the limit is never handed out.
	if (size == 0)
		return ~0UL;
	unsigned long limit = size - 1;
	for (;;) {
		unsigned long index = bitmap_find_next_zero_area_off(map, limit, start, nr, align_mask, 0);
		if (index >= limit)
			return ~0UL;
		if (!iommu_span_crosses_boundary(index, nr, shift, boundary_size)) {
			__bitmap_set(map, (unsigned int)index, (int)nr);
			return index;
		}
		start = index + 1;
	}
}

}
