// CRC-32 checksums.
#pragma once

#include <zorva/types.h>
#include <zorva/compiler.h>

__BEGIN_C
// Big-endian CRC-32 (polynomial 0x04C11DB7) of `len` bytes, starting from `seed`.
u32 crc32_be(u32 seed, const void *data, size_t len);
__END_C
