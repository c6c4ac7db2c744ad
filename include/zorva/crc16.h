// CRC-16 (polynomial x^16 + x^15 + x^2 + 1, least significant bit first).
// No initial or final inversion: the caller presets the CRC.
#pragma once

#include <zorva/types.h>
#include <zorva/compiler.h>

__BEGIN_C
extern const u16 crc16_table[256];
u16 __pure crc16(u16 crc, const void *buffer, size_t len);
__END_C

static inline u16 crc16_byte(u16 crc, u8 data) { return (crc >> 8) ^ crc16_table[(crc ^ data) & 0xff]; }
