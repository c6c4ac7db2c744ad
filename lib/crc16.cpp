// CRC-16 with the reflected polynomial 0xA001, one table look-up per byte.
#include <zorva/crc16.h>

namespace {
constexpr u16 crc16_entry(unsigned int i)
{
	u16 crc = (u16)i;
	for (int bit = 0; bit < 8; bit++)
		crc = (crc >> 1) ^ ((crc & 1) ? 0xa001 : 0);
	return crc;
}
} // namespace

#define E4(i) crc16_entry(i), crc16_entry(i + 1), crc16_entry(i + 2), crc16_entry(i + 3)
#define E16(i) E4(i), E4(i + 4), E4(i + 8), E4(i + 12)
#define E64(i) E16(i), E16(i + 16), E16(i + 32), E16(i + 48)

extern "C" constexpr u16 crc16_table[256] = {E64(0), E64(64), E64(128), E64(192)};

// The standard check value: the CRC of "123456789".
constexpr u16 check_value()
{
	u16 crc = 0x0;
	for (char c : "123456789")
		if (c)
			crc = (crc >> 8) ^ crc16_table[(crc ^ (u8)c) & 0xff];
	return crc;
}
static_assert(check_value() == 0xbb3d);
static_assert(crc16_table[1] == 0xc0c1);

extern "C" u16 crc16(u16 crc, const void *buffer, size_t len)
{
	const u8 *p = (const u8 *)buffer;
	while (len--)
		crc = crc16_byte(crc, *p++);
	return crc;
}
