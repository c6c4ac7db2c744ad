// The table routine of the T10 DIF CRC (polynomial 0x8BB7, most significant
// bit first, no reflection or inversion), shared by the generic "crct10dif"
// algorithm and the library's fallback.
#include <zorva/crc-t10dif.h>

namespace {
constexpr u16 t10dif_entry(unsigned int i)
{
	u16 crc = (u16)(i << 8);
	for (int bit = 0; bit < 8; bit++)
		crc = (u16)((crc << 1) ^ ((crc & 0x8000) ? 0x8bb7 : 0));
	return crc;
}
} // namespace

#define E4(i) t10dif_entry(i), t10dif_entry(i + 1), t10dif_entry(i + 2), t10dif_entry(i + 3)
#define E16(i) E4(i), E4(i + 4), E4(i + 8), E4(i + 12)
#define E64(i) E16(i), E16(i + 16), E16(i + 32), E16(i + 48)

static constexpr u16 t10_dif_crc_table[256] = {E64(0), E64(64), E64(128), E64(192)};

namespace {
constexpr u16 check_value()
{
	u16 crc = 0;
	for (char c : "123456789")
		if (c)
			crc = (u16)((crc << 8) ^ t10_dif_crc_table[((crc >> 8) ^ (u8)c) & 0xff]);
	return crc;
}
} // namespace
static_assert(t10_dif_crc_table[1] == 0x8bb7);
static_assert(check_value() == 0xd0db);

extern "C" u16 crc_t10dif_generic(u16 crc, const unsigned char *buffer, size_t len)
{
	for (size_t i = 0; i < len; i++)
		crc = (u16)((crc << 8) ^ t10_dif_crc_table[((crc >> 8) ^ buffer[i]) & 0xff]);
	return crc;
}
