// The input side of the block-structured drivers (LZO, LZ4): the caller's
// whole buffer, or a buffer kept filled through the caller's fill function
// with the unread bytes moved to its start before each refill.
#pragma once

#include <zorva/types.h>
#include <zorva/string.h>

struct decompress_source {
	unsigned char *base;
	long cap;
	long (*fill)(void *, unsigned long);
	unsigned char *p;
	long have;

	// Whole-buffer input (fill null, base holds have bytes) or an empty
	// buffer of cap bytes refilled by fill.
	decompress_source(unsigned char *b, long c, long (*f)(void *, unsigned long), long initial)
	    : base(b), cap(c), fill(f), p(b), have(initial)
	{
	}

	// Reads until at least n bytes are available or the input ends (a
	// fill that returns 0 or less); whether n bytes are available.
	bool need(long n)
	{
		if (have >= n)
			return true;
		if (!fill || n > cap)
			return false;
		if (p != base) {
			memmove(base, p, (size_t)have);
			p = base;
		}
		while (have < n) {
			long got = fill(base + have, (unsigned long)(n - have));
			if (got <= 0)
				return false;
			have += got;
		}
		return true;
	}

	void take(long n)
	{
		p += n;
		have -= n;
	}
};

inline u32 get_be32(const unsigned char *p) { return (u32)p[0] << 24 | (u32)p[1] << 16 | (u32)p[2] << 8 | p[3]; }
inline u32 get_le32(const unsigned char *p) { return (u32)p[3] << 24 | (u32)p[2] << 16 | (u32)p[1] << 8 | p[0]; }
