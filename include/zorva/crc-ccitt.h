// CRC-CCITT (polynomial x^16 + x^12 + x^5 + 1, least significant bit first).
// No initial or final inversion: the caller presets the CRC.
#pragma once

#include <zorva/types.h>
#include <zorva/compiler.h>

__BEGIN_C
extern const u16 crc_ccitt_table[256];
u16 __pure crc_ccitt(u16 crc, const void *buffer, size_t len);
__END_C

static inline u16 crc_ccitt_byte(u16 crc, u8 c) { return (crc >> 8) ^ crc_ccitt_table[(crc ^ c) & 0xff]; }
