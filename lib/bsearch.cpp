// Binary search of a sorted array.
#include <zorva/bsearch.h>

extern "C" void *bsearch(const void *key, const void *base, size_t count, size_t size,
                         int (*compare)(const void *key, const void *element))
{
	const char *lo = (const char *)base;
	while (count > 0) {
		const char *pivot = lo + (count / 2) * size;
		int r = compare(key, pivot);
		if (r == 0)
			return (void *)pivot;
		if (r > 0) {
			// The part above the pivot holds (count - 1) / 2 elements.
			lo = pivot + size;
			count--;
		}
		count /= 2;
	}
	return nullptr;
}
