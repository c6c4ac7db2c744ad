// Human-readable sizes, escaping and unescaping, and strings made safe to
// quote in the log.
#include <zorva/string_helpers.h>
#include <zorva/string.h>
#include <zorva/ctype.h>
#include <zorva/kernel.h>
#include <zorva/sprintf.h>
#include <zorva/slab.h>
#include <zorva/mm.h>
#include <zorva/fs.h>
#include <zorva/err.h>
#include <zorva/bug.h>

namespace {

constexpr const char *kUnits10[] = {"B", "kB", "MB", "GB", "TB", "PB", "EB", "ZB", "YB"};
constexpr const char *kUnits2[] = {"B", "KiB", "MiB", "GiB", "TiB", "PiB", "EiB", "ZiB", "YiB"};
static_assert(ARRAY_SIZE(kUnits10) == ARRAY_SIZE(kUnits2));

constexpr char kHexDigits[] = "0123456789abcdef";

int hex_value(char c)
{
	if (c >= '0' && c <= '9')
		return c - '0';
	if (c >= 'a' && c <= 'f')
		return c - 'a' + 10;
	if (c >= 'A' && c <= 'F')
		return c - 'A' + 10;
	return -1;
}

bool is_octal(char c) { return c >= '0' && c <= '7'; }

// Each decoder looks at the text after a backslash; on a match it returns the
// character and moves *p past the sequence, otherwise it returns -1.
int unescape_space(const char **p)
{
	int ch;
	switch (**p) {
	case 'n': ch = '\n'; break;
	case 'r': ch = '\r'; break;
	case 't': ch = '\t'; break;
	case 'v': ch = '\v'; break;
	case 'f': ch = '\f'; break;
	default: return -1;
	}
	(*p)++;
	return ch;
}

// Up to three digits, but a further digit is only taken while the value is
// below 32, so the result stays one byte.
int unescape_octal(const char **p)
{
	const char *s = *p;
	if (!is_octal(*s))
		return -1;
	int value = *s++ - '0';
	for (int digits = 1; digits < 3 && value < 32 && is_octal(*s); digits++)
		value = value * 8 + (*s++ - '0');
	*p = s;
	return value;
}

// 'x' and one or two hex digits.
int unescape_hex(const char **p)
{
	const char *s = *p;
	if (*s != 'x')
		return -1;
	int value = hex_value(s[1]);
	if (value < 0)
		return -1;
	s += 2;
	int low = hex_value(*s);
	if (low >= 0) {
		value = value * 16 + low;
		s++;
	}
	*p = s;
	return value;
}

int unescape_special(const char **p)
{
	int ch;
	switch (**p) {
	case '"': ch = '"'; break;
	case '\\': ch = '\\'; break;
	case 'a': ch = '\a'; break;
	case 'e': ch = 0x1b; break;
	default: return -1;
	}
	(*p)++;
	return ch;
}

// Output of string_escape_mem: counts every character, stores only those
// that fit.
struct EscapeOut {
	char *dst;
	size_t size;
	size_t len;

	void put(char c)
	{
		if (len < size)
			dst[len] = c;
		len++;
	}
	void put2(char a, char b)
	{
		put(a);
		put(b);
	}
};

bool escape_space(EscapeOut &o, u8 c)
{
	char letter;
	switch (c) {
	case '\n': letter = 'n'; break;
	case '\r': letter = 'r'; break;
	case '\t': letter = 't'; break;
	case '\v': letter = 'v'; break;
	case '\f': letter = 'f'; break;
	default: return false;
	}
	o.put2('\\', letter);
	return true;
}

bool escape_special(EscapeOut &o, u8 c)
{
	char letter;
	switch (c) {
	case '\\': letter = '\\'; break;
	case '\a': letter = 'a'; break;
	case 0x1b: letter = 'e'; break;
	default: return false;
	}
	o.put2('\\', letter);
	return true;
}

bool escape_one(EscapeOut &o, u8 c, unsigned int flags)
{
	if ((flags & ESCAPE_SPACE) && escape_space(o, c))
		return true;
	if ((flags & ESCAPE_SPECIAL) && escape_special(o, c))
		return true;
	if ((flags & ESCAPE_NULL) && c == 0) {
		o.put2('\\', '0');
		return true;
	}
	if (flags & ESCAPE_OCTAL) {
		o.put2('\\', '0' + ((c >> 6) & 7));
		o.put2('0' + ((c >> 3) & 7), '0' + (c & 7));
		return true;
	}
	if (flags & ESCAPE_HEX) {
		o.put2('\\', 'x');
		o.put2(kHexDigits[c >> 4], kHexDigits[c & 15]);
		return true;
	}
	return false;
}

// Characters that could make a quoted log line ambiguous.
constexpr char kQuotableEscapes[] = "\f\n\r\t\v\a\x1b\\\"";

} // namespace

extern "C" {

// Both factors are first brought below 2^32 (each division is one unit
// step) so that their product fits in 64 bits; then the product is divided
// down below the divisor. Only the remainder of the last division feeds the
// fraction; earlier remainders lie below the three figures shown and are
// dropped.
void string_get_size(u64 size, u64 blk_size, enum string_size_units units, char *buf,
                     size_t len)
{
	const bool binary = units == STRING_UNITS_2;
	const u32 divisor = binary ? 1024 : 1000;
	const char *const *names = binary ? kUnits2 : kUnits10;
	unsigned steps = 0;
	char fraction[12] = ""; // "." and up to ten digits

	if (!blk_size)
		size = 0;
	if (size) {
		u32 remainder = 0;

		while (blk_size >> 32) {
			blk_size /= divisor;
			steps++;
		}
		while (size >> 32) {
			size /= divisor;
			steps++;
		}
		size *= blk_size;
		while (size >= divisor) {
			remainder = size % divisor;
			size /= divisor;
			steps++;
		}

		// Decimal places so that three figures show: 0 for 100 and up, 1
		// for two-digit values, 2 for one digit.
		unsigned places = 0;
		for (u64 v = size; v < 100; v *= 10)
			places++;

		if (binary)
			remainder = (remainder * 1000) >> 10;
		static constexpr u32 kHalfLastPlace[] = {500, 50, 5};
		remainder += kHalfLastPlace[places];
		if (remainder >= 1000) {
			remainder -= 1000;
			size++;
		}
		if (places) {
			snprintf(fraction, sizeof(fraction), ".%03u", remainder);
			fraction[places + 1] = '\0';
		}
	}

	const char *unit = steps < ARRAY_SIZE(kUnits10) ? names[steps] : "UNK";
	snprintf(buf, len, "%u%s %s", (u32)size, fraction, unit);
}

int string_unescape(char *src, char *dst, size_t size, unsigned int flags)
{
	char *out = dst;
	// Characters that may still be written, keeping one byte for the NUL.
	size_t room = size ? size - 1 : (size_t)-1;

	while (*src && room) {
		// An escape needs room for two characters: one that matches no
		// class is copied as the backslash and the character after it.
		if (src[0] == '\\' && src[1] && room >= 2) {
			const char *seq = src + 1;
			int ch = -1;
			if (flags & UNESCAPE_SPACE)
				ch = unescape_space(&seq);
			if (ch < 0 && (flags & UNESCAPE_OCTAL))
				ch = unescape_octal(&seq);
			if (ch < 0 && (flags & UNESCAPE_HEX))
				ch = unescape_hex(&seq);
			if (ch < 0 && (flags & UNESCAPE_SPECIAL))
				ch = unescape_special(&seq);
			if (ch >= 0) {
				*out++ = (char)ch;
				room--;
				src = (char *)seq;
				continue;
			}
			*out++ = *src++;
			room--;
		}
		*out++ = *src++;
		room--;
	}
	*out = '\0';
	return out - dst;
}

int string_escape_mem(const char *src, size_t isz, char *dst, size_t osz, unsigned int flags,
                      const char *only)
{
	EscapeOut o{dst, osz, 0};
	const bool restricted = only && *only;

	for (size_t i = 0; i < isz; i++) {
		u8 c = (u8)src[i];
		bool leave = ((flags & ESCAPE_NP) && isprint(c)) ||
		             (restricted && (!c || !strchr(only, c)));
		if (!leave && escape_one(o, c, flags))
			continue;
		o.put((char)c);
	}
	return (int)o.len;
}

// Measures the escaped form, allocates exactly that and escapes again.
char *kstrdup_quotable(const char *src, gfp_t gfp)
{
	if (!src)
		return nullptr;

	size_t slen = strlen(src);
	int dlen = string_escape_mem(src, slen, nullptr, 0, ESCAPE_HEX, kQuotableEscapes);
	char *dst = (char *)__kmalloc(dlen + 1, gfp);
	if (!dst)
		return nullptr;
	WARN_ON(string_escape_mem(src, slen, dst, dlen, ESCAPE_HEX, kQuotableEscapes) != dlen);
	dst[dlen] = '\0';
	return dst;
}

// The arguments are NUL-separated in the task's argument area; they are
// joined with spaces.
char *kstrdup_quotable_cmdline(struct task_struct *task, gfp_t gfp)
{
	constexpr int kScratch = SZ_64K;
	char *buffer = (char *)__kmalloc(kScratch, GFP_KERNEL);
	if (!buffer)
		return nullptr;

	int len = task_read_cmdline(task, buffer, kScratch - 1);
	buffer[len] = '\0';
	while (len > 0 && buffer[len - 1] == '\0')
		len--;
	for (int i = 0; i < len; i++)
		if (buffer[i] == '\0')
			buffer[i] = ' ';

	char *quoted = kstrdup_quotable(buffer, gfp);
	kfree(buffer);
	return quoted;
}

char *kstrdup_quotable_file(struct file *file, gfp_t gfp)
{
	if (!file)
		return kstrdup("<unknown>", gfp);

	// Room for the longest path and " (deleted)" after it.
	constexpr int kScratch = PATH_MAX + 11;
	char *scratch = (char *)__kmalloc(kScratch, GFP_KERNEL);
	if (!scratch)
		return kstrdup("<no_memory>", gfp);

	char *path = file_path(file, scratch, kScratch);
	char *result = IS_ERR(path) ? kstrdup("<too_long>", gfp) : kstrdup_quotable(path, gfp);
	kfree(scratch);
	return result;
}

} // extern "C"
