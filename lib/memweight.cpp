// Set bits of an arbitrary byte range.
#include <zorva/memweight.h>
#include <zorva/bitmap.h>
#include <zorva/bug.h>

// Whole words go to the bitmap weight routine, whose bit count is an int:
// the word count must keep it below 2^31.
constexpr size_t memweight_max_words = INT_MAX / BITS_PER_LONG;

extern "C" size_t memweight(const void *ptr, size_t bytes)
{
	const unsigned char *p = (const unsigned char *)ptr;
	size_t weight = 0;

	for (; bytes && ((unsigned long)p % sizeof(long)); bytes--, p++)
		weight += __builtin_popcount(*p);

	size_t words = bytes / sizeof(long);
	if (words) {
		BUG_ON(words >= memweight_max_words);
		weight += __bitmap_weight((const unsigned long *)p, words * BITS_PER_LONG);
		bytes -= words * sizeof(long);
		p += words * sizeof(long);
	}

	for (; bytes; bytes--, p++)
		weight += __builtin_popcount(*p);
	return weight;
}
