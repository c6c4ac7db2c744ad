// The host zlib's CRC-32 (preset and final inversion included, as zlib does).
#pragma once
#include <cstddef>

unsigned long zlib_crc32(unsigned long crc, const void *buf, size_t len);
