// TEMPORARY: bit search until the library's own find_next_bit family
// (lib/find_bit.cpp) is merged into this tree. The definitions are weak so
// that the real ones replace them without a clash; delete this file then.
#include <zorva/find_bit.h>
#include <zorva/kernel.h>

namespace {

constexpr unsigned long bits_per_word = 64;

// Shared by both forward searches: `invert` turns the zero search into a
// search for set bits.
unsigned long find_next(const unsigned long *bitmap, unsigned long size, unsigned long start,
                        unsigned long invert)
{
	if (start >= size)
		return size;
	unsigned long word = (bitmap[start / bits_per_word] ^ invert) & (~0UL << (start % bits_per_word));
	unsigned long base = ALIGN_DOWN(start, bits_per_word);
	while (!word) {
		base += bits_per_word;
		if (base >= size)
			return size;
		word = (bitmap[base / bits_per_word] ^ invert);
	}
	return min(base + (unsigned long)__builtin_ctzl(word), size);
}

} // namespace

extern "C" __weak unsigned long find_next_bit(const unsigned long *bitmap, unsigned long size,
                                       unsigned long start)
{
	return find_next(bitmap, size, start, 0);
}

extern "C" __weak unsigned long find_next_zero_bit(const unsigned long *bitmap, unsigned long size,
                                            unsigned long start)
{
	return find_next(bitmap, size, start, ~0UL);
}

extern "C" __weak unsigned long find_last_bit(const unsigned long *bitmap, unsigned long size)
{
	if (!size)
		return size;
	// Only the bits below size count in the last word.
	unsigned long word_index = (size - 1) / bits_per_word;
	unsigned long mask = ~0UL >> (-size % bits_per_word);
	for (;;) {
		unsigned long word = bitmap[word_index] & mask;
		if (word)
			return word_index * bits_per_word + (bits_per_word - 1 - __builtin_clzl(word));
		if (!word_index)
			return size;
		word_index--;
		mask = ~0UL;
	}
}
