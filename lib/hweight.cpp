// Population counts in software: the parallel bit count (pairs, nibbles,
// bytes, then folding the byte sums), with no multiplication.
#include <zorva/bitops.h>

extern "C" unsigned int __sw_hweight32(unsigned int w)
{
	w -= (w >> 1) & 0x55555555U;
	w = (w & 0x33333333U) + ((w >> 2) & 0x33333333U);
	w = (w + (w >> 4)) & 0x0f0f0f0fU;
	w += w >> 8;
	w += w >> 16;
	return w & 0xff;
}

extern "C" unsigned int __sw_hweight16(unsigned int w)
{
	unsigned int res = w - ((w >> 1) & 0x5555);
	res = (res & 0x3333) + ((res >> 2) & 0x3333);
	res = (res + (res >> 4)) & 0x0f0f;
	return (res + (res >> 8)) & 0xff;
}

extern "C" unsigned int __sw_hweight8(unsigned int w)
{
	unsigned int res = w - ((w >> 1) & 0x55);
	res = (res & 0x33) + ((res >> 2) & 0x33);
	return (res + (res >> 4)) & 0x0f;
}

extern "C" unsigned long __sw_hweight64(u64 w)
{
	w -= (w >> 1) & 0x5555555555555555ULL;
	w = (w & 0x3333333333333333ULL) + ((w >> 2) & 0x3333333333333333ULL);
	w = (w + (w >> 4)) & 0x0f0f0f0f0f0f0f0fULL;
	w += w >> 8;
	w += w >> 16;
	w += w >> 32;
	return (unsigned long)(w & 0xff);
}
