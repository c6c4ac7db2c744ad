// CRC-CCITT with the reflected polynomial 0x8408, one table look-up per byte.
#include <zorva/crc-ccitt.h>

namespace {
constexpr u16 crc_ccitt_entry(unsigned int i)
{
	u16 crc = (u16)i;
	for (int bit = 0; bit < 8; bit++)
		crc = (crc >> 1) ^ ((crc & 1) ? 0x8408 : 0);
	return crc;
}
} // namespace

#define E4(i) crc_ccitt_entry(i), crc_ccitt_entry(i + 1), crc_ccitt_entry(i + 2), crc_ccitt_entry(i + 3)
#define E16(i) E4(i), E4(i + 4), E4(i + 8), E4(i + 12)
#define E64(i) E16(i), E16(i + 16), E16(i + 32), E16(i + 48)

extern "C" constexpr u16 crc_ccitt_table[256] = {E64(0), E64(64), E64(128), E64(192)};

// The standard check value: the CRC of "123456789".
constexpr u16 check_value()
{
	u16 crc = 0xffff;
	for (char c : "123456789")
		if (c)
			crc = (crc >> 8) ^ crc_ccitt_table[(crc ^ (u8)c) & 0xff];
	return crc;
}
static_assert(check_value() == 0x6f91);
static_assert(crc_ccitt_table[1] == 0x1189);

extern "C" u16 crc_ccitt(u16 crc, const void *buffer, size_t len)
{
	const u8 *p = (const u8 *)buffer;
	while (len--)
		crc = crc_ccitt_byte(crc, *p++);
	return crc;
}
