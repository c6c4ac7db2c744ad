// 32-bit cyclic redundancy checks: CRC-32 (IEEE 802.3) least and most
// significant bit first, and CRC-32C (Castagnoli) least significant bit first.
//
// Every function continues from the CRC it is given and returns the new one;
// none inverts the value before or after, so presetting (usually to all ones)
// and the final inversion are the caller's business.
#pragma once

#include <zorva/types.h>
#include <zorva/compiler.h>

__BEGIN_C
u32 __pure crc32_le(u32 crc, const void *p, size_t len);
u32 __pure crc32_be(u32 crc, const void *p, size_t len);
u32 __pure __crc32c_le(u32 crc, const void *p, size_t len);

// The CRC reached by continuing from `crc` over `len` zero bytes, in
// O(log len) steps: crc32_le_shift(crc32_le(c, A, n), m) is the CRC of A
// followed by m zero bytes. Combining the CRCs of two buffers A and B is
// crc32_le_shift(crc(A), len(B)) ^ crc(B) for CRCs started from 0.
u32 __attribute__((__const__)) crc32_le_shift(u32 crc, size_t len);
u32 __attribute__((__const__)) __crc32c_le_shift(u32 crc, size_t len);
__END_C

// The usual name of the little-endian CRC-32.
static inline u32 crc32(u32 seed, const void *data, size_t len) { return crc32_le(seed, data, len); }
