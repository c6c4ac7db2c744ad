// Hex conversion and hex dumps.
#include <zorva/hexdump.h>
#include <zorva/string.h>
#include <zorva/ctype.h>
#include <zorva/kernel.h>
#include <zorva/errno.h>
#include <zorva/printk.h>

namespace {

constexpr char kHexDigits[] = "0123456789abcdef";

// The longest line: 32 bytes as "xx " less one space, two spaces up to the
// text column, 32 characters of text and the NUL.
constexpr size_t kMaxLine = 32 * 3 + 2 + 32 + 1;

// The line being built: a character goes in only while it and the NUL after
// it fit.
struct LineOut {
	char *buf;
	size_t size;
	size_t len;

	bool put(char c)
	{
		if (len + 2 > size)
			return false;
		buf[len++] = c;
		return true;
	}
};

bool valid_groupsize(int groupsize)
{
	return groupsize == 1 || groupsize == 2 || groupsize == 4 || groupsize == 8;
}

int normal_rowsize(int rowsize) { return rowsize == 16 || rowsize == 32 ? rowsize : 16; }

} // namespace

extern "C" {

int hex_to_bin(char ch)
{
	if (ch >= '0' && ch <= '9')
		return ch - '0';
	if (ch >= 'a' && ch <= 'f')
		return ch - 'a' + 10;
	if (ch >= 'A' && ch <= 'F')
		return ch - 'A' + 10;
	return -1;
}

int hex2bin(u8 *dst, const char *src, size_t count)
{
	for (; count; count--, src += 2) {
		int hi = hex_to_bin(src[0]);
		// The second character is not looked at when the first one ends
		// the text.
		if (hi < 0)
			return -EINVAL;
		int lo = hex_to_bin(src[1]);
		if (lo < 0)
			return -EINVAL;
		*dst++ = (u8)(hi << 4 | lo);
	}
	return 0;
}

char *bin2hex(char *dst, const void *src, size_t count)
{
	const u8 *p = (const u8 *)src;
	for (; count; count--, p++) {
		*dst++ = kHexDigits[*p >> 4];
		*dst++ = kHexDigits[*p & 15];
	}
	return dst;
}

int hex_dump_to_buffer(const void *buf, size_t len, int rowsize, int groupsize, char *linebuf,
                       size_t linebuflen, bool ascii)
{
	const u8 *ptr = (const u8 *)buf;

	rowsize = normal_rowsize(rowsize);
	if (len > (size_t)rowsize)
		len = rowsize;
	if (!valid_groupsize(groupsize) || len % groupsize)
		groupsize = 1;

	const size_t ngroups = len / groupsize;
	const size_t ascii_column = rowsize * 2 + rowsize / groupsize + 1;
	// What the whole line needs; an empty area makes an empty line.
	const size_t full = !len ? 0 : ascii ? ascii_column + len : (groupsize * 2 + 1) * ngroups - 1;

	if (!linebuflen)
		return (int)full;
	if (!len) {
		linebuf[0] = '\0';
		return 0;
	}

	LineOut out{linebuf, linebuflen, 0};
	bool fits = true;
	// Each group is one native (little-endian) value, printed with all its
	// digits.
	for (size_t g = 0; fits && g < ngroups; g++) {
		u64 value = 0;
		memcpy(&value, ptr + g * groupsize, groupsize);
		if (g)
			fits = out.put(' ');
		for (int shift = groupsize * 8 - 4; fits && shift >= 0; shift -= 4)
			fits = out.put(kHexDigits[(value >> shift) & 15]);
	}
	if (ascii) {
		while (fits && out.len < ascii_column)
			fits = out.put(' ');
		for (size_t i = 0; fits && i < len; i++) {
			u8 c = ptr[i];
			fits = out.put(isascii(c) && isprint(c) ? (char)c : '.');
		}
	}
	linebuf[out.len] = '\0';
	return fits ? (int)out.len : (int)full;
}

void print_hex_dump(const char *level, const char *prefix_str, int prefix_type, int rowsize,
                    int groupsize, const void *buf, size_t len, bool ascii)
{
	const u8 *ptr = (const u8 *)buf;
	char linebuf[kMaxLine];

	rowsize = normal_rowsize(rowsize);
	for (size_t i = 0; i < len; i += rowsize) {
		size_t linelen = min(len - i, (size_t)rowsize);
		hex_dump_to_buffer(ptr + i, linelen, rowsize, groupsize, linebuf, sizeof(linebuf),
		                   ascii);
		switch (prefix_type) {
		case DUMP_PREFIX_ADDRESS:
			printk("%s%s%p: %s\n", level, prefix_str, (const void *)(ptr + i), linebuf);
			break;
		case DUMP_PREFIX_OFFSET:
			printk("%s%s%.8x: %s\n", level, prefix_str, (unsigned int)i, linebuf);
			break;
		default:
			printk("%s%s%s\n", level, prefix_str, linebuf);
			break;
		}
	}
}

} // extern "C"
