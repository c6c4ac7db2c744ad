// The input side shared by the LZMA and XZ drivers: the caller's whole
// buffer, or a buffer refilled through the caller's fill function, with a
// count of the bytes handed on.
#pragma once

#include <zorva/types.h>

struct decompress_input {
	unsigned char *buf;
	long cap;
	long (*fill)(void *, unsigned long);
	const unsigned char *next = nullptr;
	long avail = 0;
	bool ended = false;

	// Whole-buffer input when fill is null (buf holds cap bytes); else
	// buf is refilled with up to cap bytes at a time.
	decompress_input(unsigned char *b, long c, long (*f)(void *, unsigned long))
	    : buf(b), cap(c), fill(f)
	{
		if (!fill) {
			next = buf;
			avail = cap > 0 ? cap : 0;
		}
	}

	// Gets more input once the current bytes are used up; false (and
	// ended) when there is none.
	bool refill()
	{
		if (ended || !fill) {
			ended = true;
			return false;
		}
		long got = fill(buf, (unsigned long)cap);
		if (got <= 0) {
			ended = true;
			return false;
		}
		next = buf;
		avail = got;
		return true;
	}
};
