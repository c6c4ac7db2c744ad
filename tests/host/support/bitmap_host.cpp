// Bitmap weight on the host.
#include <zorva/bitmap.h>

extern "C" unsigned int __bitmap_weight(const unsigned long *bitmap, unsigned int nbits)
{
	unsigned int w = 0, i = 0;
	for (; i < nbits / 64; i++)
		w += __builtin_popcountl(bitmap[i]);
	if (nbits % 64)
		w += __builtin_popcountl(bitmap[i] & ((1UL << (nbits % 64)) - 1));
	return w;
}
