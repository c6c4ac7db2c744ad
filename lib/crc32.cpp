// CRC-32 in both bit orders and CRC-32C, slice-by-8.
//
// Each CRC uses eight tables of 256 entries built at compile time: table 0
// holds the CRC of each single byte, table k that of the byte followed by k
// zero bytes. Eight bytes then take eight independent look-ups, which the
// processor can overlap, instead of eight dependent ones.
//
// The most-significant-bit-first CRC runs through the same loop: with the
// running CRC byte-swapped, its next byte to combine sits in the low eight
// bits just as for the reflected CRCs, so its tables are kept byte-swapped
// and the CRC is swapped on entry and on exit.
#include <zorva/crc32.h>
#include <zorva/kernel.h>
#include <zorva/string.h>

namespace {

constexpr u32 CRC32_POLY_LE = 0xedb88320;
constexpr u32 CRC32C_POLY_LE = 0x82f63b78;
constexpr u32 CRC32_POLY_BE = 0x04c11db7;

struct alignas(64) crc32_tables {
	u32 t[8][256];
};

constexpr u32 bswap32(u32 x) { return __builtin_bswap32(x); }

// Reflected polynomial: the register shifts right, bit 0 is the oldest.
constexpr crc32_tables make_reflected_tables(u32 poly)
{
	crc32_tables tab{};
	for (u32 i = 0; i < 256; i++) {
		u32 crc = i;
		for (int bit = 0; bit < 8; bit++)
			crc = (crc >> 1) ^ ((crc & 1) ? poly : 0);
		tab.t[0][i] = crc;
	}
	for (int k = 1; k < 8; k++)
		for (u32 i = 0; i < 256; i++) {
			u32 prev = tab.t[k - 1][i];
			tab.t[k][i] = (prev >> 8) ^ tab.t[0][prev & 0xff];
		}
	return tab;
}

// Normal polynomial: the register shifts left, bit 31 is the oldest. The
// entries are stored byte-swapped (see the top of the file).
constexpr crc32_tables make_swapped_normal_tables(u32 poly)
{
	crc32_tables tab{};
	u32 plain[8][256] = {};
	for (u32 i = 0; i < 256; i++) {
		u32 crc = i << 24;
		for (int bit = 0; bit < 8; bit++)
			crc = (crc << 1) ^ ((crc & 0x80000000u) ? poly : 0);
		plain[0][i] = crc;
	}
	for (int k = 1; k < 8; k++)
		for (u32 i = 0; i < 256; i++) {
			u32 prev = plain[k - 1][i];
			plain[k][i] = (prev << 8) ^ plain[0][prev >> 24];
		}
	for (int k = 0; k < 8; k++)
		for (u32 i = 0; i < 256; i++)
			tab.t[k][i] = bswap32(plain[k][i]);
	return tab;
}

constexpr crc32_tables crc32_le_tables = make_reflected_tables(CRC32_POLY_LE);
constexpr crc32_tables crc32c_le_tables = make_reflected_tables(CRC32C_POLY_LE);
constexpr crc32_tables crc32_be_tables = make_swapped_normal_tables(CRC32_POLY_BE);

inline u32 load_le32(const u8 *p)
{
	u32 v;
	memcpy(&v, p, sizeof(v));
	return v; // this machine is little-endian
}

// The shared loop over the (swapped, for the big-endian CRC) register.
constexpr u32 crc32_body(u32 crc, const u8 *p, size_t len, const crc32_tables &tab)
{
	const auto &t = tab.t;

	if (!__builtin_is_constant_evaluated()) {
		// Single bytes up to a 4-byte boundary, so the word loads are aligned.
		while (len && ((unsigned long)p & 3)) {
			crc = (crc >> 8) ^ t[0][(crc ^ *p++) & 0xff];
			len--;
		}
		for (; len >= 8; len -= 8, p += 8) {
			// The second word's look-ups do not depend on the running CRC:
			// they are combined first, so that only the first word's four
			// look-ups and two levels of XOR lie on the CRC's dependency
			// chain from one group to the next.
			u32 w = load_le32(p + 4);
			u32 later = (t[3][w & 0xff] ^ t[2][(w >> 8) & 0xff]) ^
			            (t[1][(w >> 16) & 0xff] ^ t[0][w >> 24]);
			u32 q = crc ^ load_le32(p);
			crc = (t[7][q & 0xff] ^ t[6][(q >> 8) & 0xff]) ^
			      (t[5][(q >> 16) & 0xff] ^ t[4][q >> 24]) ^ later;
		}
	}
	while (len--)
		crc = (crc >> 8) ^ t[0][(crc ^ *p++) & 0xff];
	return crc;
}

// One step of the register over a zero bit.
constexpr u32 shift_bit(u32 crc, u32 poly) { return (crc >> 1) ^ ((crc & 1) ? poly : 0); }

// a * b modulo the polynomial, both bit-reflected.
constexpr u32 gf2_multiply(u32 a, u32 b, u32 poly)
{
	u32 product = (a & 1) ? b : 0;
	for (int i = 1; i < 32; i++) {
		product = shift_bit(product, poly);
		if ((a >> i) & 1)
			product ^= b;
	}
	return product;
}

// The CRC continued over `len` zero bytes: the odd bytes bit by bit, then a
// multiplication by x^(32 * words), raised by squaring. The reflected
// polynomial constant is itself x^32 reduced by the polynomial.
constexpr u32 crc32_generic_shift(u32 crc, size_t len, u32 poly)
{
	for (size_t i = 0; i < 8 * (len & 3); i++)
		crc = shift_bit(crc, poly);
	u32 power = poly;
	for (size_t words = len >> 2; words; words >>= 1) {
		if (words & 1)
			crc = gf2_multiply(crc, power, poly);
		power = gf2_multiply(power, power, poly);
	}
	return crc;
}

constexpr u8 check_input[] = {'1', '2', '3', '4', '5', '6', '7', '8', '9'};
constexpr u8 one_byte[] = {0x5a};
constexpr u8 zeros[7] = {};

// The reference entries and the standard check values (CRC of "123456789"
// preset to all ones and inverted) prove the tables at build time.
static_assert(crc32_le_tables.t[0][1] == 0x77073096);
static_assert(crc32c_le_tables.t[0][1] == 0xf26b8303);
static_assert(~crc32_body(~0u, check_input, 9, crc32_le_tables) == 0xcbf43926);
static_assert(~crc32_body(~0u, check_input, 9, crc32c_le_tables) == 0xe3069283);
static_assert(~bswap32(crc32_body(bswap32(~0u), check_input, 9, crc32_be_tables)) == 0xfc891918);
// Slice tables: the CRC of byte i and k zero bytes.
static_assert(crc32_le_tables.t[3][0x5a] ==
              crc32_body(crc32_body(0, one_byte, 1, crc32_le_tables), zeros, 3, crc32_le_tables));
static_assert(crc32_generic_shift(0x12345678, 7, CRC32_POLY_LE) ==
              crc32_body(0x12345678, zeros, 7, crc32_le_tables));

} // namespace

extern "C" {

u32 crc32_le(u32 crc, const void *p, size_t len)
{
	return crc32_body(crc, (const u8 *)p, len, crc32_le_tables);
}

u32 __crc32c_le(u32 crc, const void *p, size_t len)
{
	return crc32_body(crc, (const u8 *)p, len, crc32c_le_tables);
}

u32 crc32_be(u32 crc, const void *p, size_t len)
{
	return bswap32(crc32_body(bswap32(crc), (const u8 *)p, len, crc32_be_tables));
}

u32 crc32_le_shift(u32 crc, size_t len) { return crc32_generic_shift(crc, len, CRC32_POLY_LE); }

u32 __crc32c_le_shift(u32 crc, size_t len) { return crc32_generic_shift(crc, len, CRC32C_POLY_LE); }

}
