// Byte loops for tests of copy and compare routines: they do not use the
// routines under test.
#pragma once

#include <zorva/types.h>

namespace ktest_bytes {

// The index of the first byte that differs, or n.
inline size_t first_difference(const u8 *a, const u8 *b, size_t n)
{
	for (size_t i = 0; i < n; i++)
		if (a[i] != b[i])
			return i;
	return n;
}

// A pattern that differs at every position (and between seeds).
inline void fill_pattern(u8 *p, size_t n, unsigned seed)
{
	for (size_t i = 0; i < n; i++)
		p[i] = (u8)(seed + i * 37 + 1);
}

inline void fill(u8 *p, size_t n, u8 value)
{
	for (size_t i = 0; i < n; i++)
		p[i] = value;
}

} // namespace ktest_bytes
