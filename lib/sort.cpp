// Heap sort of an array in place.
#include <zorva/sort.h>
#include <zorva/string.h>

namespace {

// Unaligned elements are fine on this machine; the copies through memcpy
// compile to single loads and stores.
void u32_swap(void *a, void *b, int)
{
	u32 x, y;
	memcpy(&x, a, 4);
	memcpy(&y, b, 4);
	memcpy(a, &y, 4);
	memcpy(b, &x, 4);
}

void u64_swap(void *a, void *b, int)
{
	u64 x, y;
	memcpy(&x, a, 8);
	memcpy(&y, b, 8);
	memcpy(a, &y, 8);
	memcpy(b, &x, 8);
}

void generic_swap(void *a, void *b, int size)
{
	char *p = (char *)a, *q = (char *)b;
	do {
		char t = *p;
		*p++ = *q;
		*q++ = t;
	} while (--size > 0);
}

// Moves the element at byte offset r down the heap of n bytes until neither
// child is larger.
inline void sift_down(char *base, size_t r, size_t n, size_t size, cmp_func_t cmp,
                      swap_func_t swap)
{
	for (size_t c; r * 2 + size < n; r = c) {
		c = r * 2 + size;
		if (c < n - size && cmp(base + c, base + c + size) < 0)
			c += size;
		if (cmp(base + r, base + c) >= 0)
			break;
		swap(base + r, base + c, (int)size);
	}
}

} // namespace

extern "C" void sort(void *base_, size_t num, size_t size, cmp_func_t cmp, swap_func_t swap)
{
	char *base = (char *)base_;
	// Offsets are in bytes (the element index times size).
	size_t n = num * size;

	if (num < 2)
		return;
	if (!swap)
		swap = size == 4 ? u32_swap : size == 8 ? u64_swap : generic_swap;

	// Build a max-heap from the last parent down to the root.
	size_t i = (num / 2 - 1) * size;
	for (;;) {
		sift_down(base, i, n, size, cmp, swap);
		if (!i)
			break;
		i -= size;
	}
	// Move the largest to the end of the shrinking heap, one at a time.
	for (i = n - size; i > 0; i -= size) {
		swap(base, base + i, (int)size);
		sift_down(base, 0, i, size, cmp, swap);
	}
}
