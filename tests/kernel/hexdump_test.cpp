// Hex digits both ways and the line format of hex dumps.
#include "ktest.h"
#include <zorva/kernel.h>
#include <zorva/string.h>
#include <zorva/hexdump.h>
#include <zorva/errno.h>

static void hex_digits(struct ktest *t)
{
	static const struct {
		char ch;
		int value;
	} digits[] = {
		{'0', 0},   {'9', 9},   {'a', 10},  {'f', 15},  {'A', 10},        {'F', 15},
		{'/', -1},  {':', -1},  {'@', -1},  {'G', -1},  {'`', -1},        {'g', -1},
		{' ', -1},  {'\0', -1}, {'x', -1},  {(char)0xc1, -1},
	};
	for (const auto &d : digits)
		if (hex_to_bin(d.ch) != d.value)
			ktest_fail(t, __FILE__, __LINE__, "hex_to_bin(0x%02x) = %d", (u8)d.ch,
			           hex_to_bin(d.ch));

	u8 bytes[4] = {0xee, 0xee, 0xee, 0xee};
	KT_EXPECT_EQ(t, hex2bin(bytes, "dEaD", 2), 0);
	KT_EXPECT_MEMEQ(t, bytes, "\xde\xad\xee", 3);
	// The pairs before a bad one stay converted.
	KT_EXPECT_EQ(t, hex2bin(bytes, "12z4", 2), -EINVAL);
	KT_EXPECT_MEMEQ(t, bytes, "\x12\xad", 2);
	KT_EXPECT_EQ(t, hex2bin(bytes, "0g", 1), -EINVAL);
	KT_EXPECT_EQ(t, hex2bin(bytes, "", 1), -EINVAL);
	KT_EXPECT_EQ(t, hex2bin(bytes, "ab", 0), 0);

	char text[8];
	memset(text, 'z', sizeof(text));
	static const u8 raw[] = {0x00, 0xab, 0x7f};
	KT_EXPECT(t, bin2hex(text, raw, 3) == text + 6);
	KT_EXPECT_MEMEQ(t, text, "00ab7fz", 7);
}

namespace {

// 00 01 02 ... 1f, with room before it for an unaligned start.
struct Counting {
	alignas(8) u8 bytes[40];
	Counting()
	{
		for (int i = 0; i < 40; i++)
			bytes[i] = (u8)i;
	}
};

} // namespace

static void line_formats(struct ktest *t)
{
	static const Counting data;
	const u8 *c = data.bytes;
	static const struct {
		size_t offset, len;
		int rowsize, groupsize;
		const char *want;
	} cases[] = {
		// Groups are native (little-endian) values.
		{0, 4, 16, 4, "03020100"},
		{0, 4, 16, 1, "00 01 02 03"},
		{0, 4, 16, 2, "0100 0302"},
		{0, 8, 16, 8, "0706050403020100"},
		{0, 16, 16, 8, "0706050403020100 0f0e0d0c0b0a0908"},
		{1, 4, 16, 2, "0201 0403"},
		{0, 16, 16, 1, "00 01 02 03 04 05 06 07 08 09 0a 0b 0c 0d 0e 0f"},
		// A group size that does not divide the length, or is not one of
		// 1, 2, 4 and 8, becomes 1.
		{0, 6, 16, 4, "00 01 02 03 04 05"},
		{0, 3, 16, 3, "00 01 02"},
		{0, 4, 16, 0, "00 01 02 03"},
		// The length is cut to the row; a row size other than 16 or 32 is 16.
		{0, 20, 16, 4, "03020100 07060504 0b0a0908 0f0e0d0c"},
		{0, 20, 20, 4, "03020100 07060504 0b0a0908 0f0e0d0c"},
		{0, 20, 32, 4, "03020100 07060504 0b0a0908 0f0e0d0c 13121110"},
		{0, 0, 16, 1, ""},
	};
	char line[140];
	for (const auto &k : cases) {
		memset(line, 'z', sizeof(line));
		int r = hex_dump_to_buffer(c + k.offset, k.len, k.rowsize, k.groupsize, line,
		                           sizeof(line), false);
		if (strcmp(line, k.want) || r != (int)strlen(k.want))
			ktest_fail(t, __FILE__, __LINE__, "len %zu row %d group %d: %d \"%s\"", k.len,
			           k.rowsize, k.groupsize, r, line);
	}
}

// The text column starts at rowsize * 2 + rowsize / groupsize + 1, after
// space padding; bytes that are not printable ASCII show as '.'.
static void ascii_column(struct ktest *t)
{
	static const u8 mixed[32] = {'H', 'i', 0x00, 0xe9, 0x7f, '~', ' ', 0x80, 'Z', '0', '\n',
	                             '.', 'a', 'b', 'c', 'd', 'e', 'f', 'g', 'h', 'i', 'j',
	                             'k', 'l', 'm', 'n', 'o', 'p', 'q', 'r', 's', 't'};
	static const struct {
		size_t len;
		int rowsize, groupsize;
		const char *hex;
		size_t column;
		const char *text;
	} cases[] = {
		{4, 16, 1, "48 69 00 e9", 49, "Hi.."},
		{8, 16, 1, "48 69 00 e9 7f 7e 20 80", 49, "Hi...~ ."},
		{16, 16, 4, "e9006948 80207e7f 2e0a305a 64636261", 37, "Hi...~ .Z0..abcd"},
		{12, 32, 2, "6948 e900 7e7f 8020 305a 2e0a", 81, "Hi...~ .Z0.."},
		{0, 16, 1, "", 0, ""},
	};
	char line[140];
	for (const auto &k : cases) {
		memset(line, 'z', sizeof(line));
		int r = hex_dump_to_buffer(mixed, k.len, k.rowsize, k.groupsize, line, sizeof(line),
		                           true);
		size_t hexlen = strlen(k.hex);
		bool ok = !strncmp(line, k.hex, hexlen) && !strcmp(line + k.column, k.text) &&
		          r == (int)(k.column + k.len);
		for (size_t i = hexlen; ok && i < k.column; i++)
			ok = line[i] == ' ';
		if (!ok)
			ktest_fail(t, __FILE__, __LINE__, "len %zu row %d group %d: %d \"%s\"", k.len,
			           k.rowsize, k.groupsize, r, line);
	}

	// A full 32-byte row with single bytes is the longest line: 129
	// characters.
	char full[140];
	int r = hex_dump_to_buffer(mixed, 32, 32, 1, full, sizeof(full), true);
	KT_EXPECT_EQ(t, r, 129);
	KT_EXPECT_EQ(t, strlen(full), 129);
	KT_EXPECT_STREQ(t, full + 97, "Hi...~ .Z0..abcdefghijklmnopqrst");
}

// On overflow the line stops where the room ends (terminated) and the result
// is the length the whole line needs.
static void overflow(struct ktest *t)
{
	static const Counting data;
	static const struct {
		size_t len;
		int groupsize;
		bool ascii;
		size_t room;
		int ret;
		const char *partial;
	} cases[] = {
		{4, 1, false, 6, 11, "00 01"},
		{4, 1, false, 11, 11, "00 01 02 0"},
		{4, 1, false, 12, 11, "00 01 02 03"},
		{8, 4, false, 12, 17, "03020100 07"},
		{4, 1, true, 10, 53, "00 01 02 "},
		{4, 1, true, 53, 53, nullptr},
		{16, 8, false, 1, 33, ""},
	};
	char line[64];
	for (const auto &k : cases) {
		memset(line, 'z', sizeof(line));
		int r = hex_dump_to_buffer(data.bytes, k.len, 16, k.groupsize, line, k.room, k.ascii);
		bool ok = r == k.ret && line[k.room] == 'z';
		if (k.partial)
			ok = ok && !strcmp(line, k.partial);
		else
			ok = ok && strlen(line) == k.room - 1;
		if (!ok)
			ktest_fail(t, __FILE__, __LINE__, "len %zu group %d room %zu: %d \"%s\"", k.len,
			           k.groupsize, k.room, r, line);
	}

	// No room at all: nothing is written, the needed length comes back; an
	// empty area needs nothing.
	memset(line, 'z', sizeof(line));
	KT_EXPECT_EQ(t, hex_dump_to_buffer(data.bytes, 16, 16, 1, line, 0, true), 65);
	KT_EXPECT_EQ(t, hex_dump_to_buffer(data.bytes, 16, 16, 2, line, 0, false), 39);
	KT_EXPECT_EQ(t, hex_dump_to_buffer(data.bytes, 0, 16, 1, line, 0, false), 0);
	KT_EXPECT_EQ(t, line[0], 'z');
}

KTEST_SUITE(hexdump, "hexdump",
	KTEST_CASE(hex_digits),
	KTEST_CASE(line_formats),
	KTEST_CASE(ascii_column),
	KTEST_CASE(overflow));
