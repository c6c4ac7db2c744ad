// The formatting engine: vsnprintf and its wrappers, the binary pair that
// saves a format's arguments at the time of an event and formats them later,
// and the forms that allocate their result.
//
// The engine never allocates (except the kasprintf family), takes no lock and
// runs in any context. Output is bounded by the buffer end: every writer
// advances its cursor for each character of the text but stores only below
// the end, so the returned length is that of the whole text.
#include <zorva/sprintf.h>
#include <zorva/string.h>
#include <zorva/kernel.h>
#include <zorva/bug.h>
#include <zorva/slab.h>
#include "printf_format.h"
#include "char_class.h"

using char_class::is_alnum;
using char_class::is_digit;

extern "C" {
const char hex_asc[] = "0123456789abcdef";
const char hex_asc_upper[] = "0123456789ABCDEF";
}

namespace {

// Addresses in the first 64 KiB page (null included) print as "(null)".
constexpr uintptr_t NULL_PAGE_END = 65536;

inline char *put_char(char *buf, char *end, char c)
{
	if (buf < end)
		*buf = c;
	return buf + 1;
}

// The pairs '00' to '99': pair n is at 2n, tens first.
struct digit_pair_table {
	char d[200];
};

constexpr digit_pair_table make_digit_pairs()
{
	digit_pair_table t{};
	for (int i = 0; i < 100; i++) {
		t.d[2 * i] = '0' + i / 10;
		t.d[2 * i + 1] = '0' + i % 10;
	}
	return t;
}

constexpr digit_pair_table decimal_pairs = make_digit_pairs();
static_assert(decimal_pairs.d[2 * 42] == '4' && decimal_pairs.d[2 * 99 + 1] == '9');

// Division of 32-bit values by 100 and 10000 through multiplication with a
// reciprocal; exact for every 32-bit value.
inline u32 div100(u32 x) { return (u32)(((u64)x * 0x51eb851fULL) >> 37); }
inline u32 div10000(u32 x) { return (u32)(((u64)x * 0xd1b71759ULL) >> 45); }

// The writers below store digits least significant first.
inline char *put_pair(char *buf, u32 pair)
{
	buf[0] = decimal_pairs.d[2 * pair + 1];
	buf[1] = decimal_pairs.d[2 * pair];
	return buf + 2;
}

// Exactly four digits of r < 10000.
inline char *put_four(char *buf, u32 r)
{
	u32 q = div100(r);
	buf = put_pair(buf, r - q * 100);
	return put_pair(buf, q);
}

// Exactly eight digits of r < 10^8.
inline char *put_eight(char *buf, u32 r)
{
	u32 q = div10000(r);
	buf = put_four(buf, r - q * 10000);
	return put_four(buf, q);
}

// r < 10^8 without leading zeros, at least one digit.
char *put_below_1e8(char *buf, u32 r)
{
	if (r >= 10000) {
		u32 q = div10000(r);
		buf = put_four(buf, r - q * 10000);
		r = q;
	}
	if (r >= 100) {
		u32 q = div100(r);
		buf = put_pair(buf, r - q * 100);
		r = q;
	}
	if (r >= 10)
		return put_pair(buf, r);
	*buf++ = '0' + r;
	return buf;
}

int read_decimal(const char **s)
{
	unsigned v = 0;
	while (is_digit(**s))
		v = v * 10 + (*(*s)++ - '0');
	return (int)v;
}

u8 flag_bit(char c)
{
	switch (c) {
	case '-':
		return FMT_LEFT;
	case '+':
		return FMT_PLUS;
	case ' ':
		return FMT_SPACE;
	case '#':
		return FMT_SPECIAL;
	case '0':
		return FMT_ZEROPAD;
	default:
		return 0;
	}
}

// Moves the `len` characters at `start` right by `spaces` places, as far as
// the room before `end` allows, and fills the gap with spaces.
void shift_right(char *start, char *end, size_t len, size_t spaces)
{
	if (start >= end)
		return;
	size_t room = end - start;
	if (room <= spaces) {
		memset(start, ' ', room);
		return;
	}
	if (len) {
		if (len > room - spaces)
			len = room - spaces;
		memmove(start + spaces, start, len);
	}
	memset(start, ' ', spaces);
}

// Where the conversion's arguments come from: the caller's argument list
// (vsnprintf) or a buffer filled by vbin_printf (bstr_printf).
struct va_source {
	va_list ap;

	int next_int() { return va_arg(ap, int); }
	unsigned char next_char() { return (unsigned char)va_arg(ap, int); }
	const char *next_string() { return va_arg(ap, const char *); }
	void *next_pointer() { return va_arg(ap, void *); }

	// The integer of an integer kind, zero- or sign-extended to 64 bits.
	u64 next_integer(format_spec spec)
	{
		switch (spec.kind) {
		case FMT_LONG_LONG:
			return va_arg(ap, long long);
		case FMT_ULONG:
			return va_arg(ap, unsigned long);
		case FMT_LONG:
			return va_arg(ap, long);
		case FMT_UBYTE:
			return (u8)va_arg(ap, int);
		case FMT_BYTE:
			return (s64)(s8)va_arg(ap, int);
		case FMT_USHORT:
			return (u16)va_arg(ap, int);
		case FMT_SHORT:
			return (s64)(s16)va_arg(ap, int);
		case FMT_SIZE:
			if (spec.flags & FMT_SIGN)
				return (s64)va_arg(ap, ssize_t);
			return va_arg(ap, size_t);
		case FMT_PTRDIFF:
			return va_arg(ap, ptrdiff_t);
		case FMT_INT:
			return (s64)va_arg(ap, int);
		default:
			return va_arg(ap, unsigned int);
		}
	}
};

// Size of a saved integer of each kind: 1, 2, 4 or 8 bytes. The alignment is
// the size, except that 8-byte values are saved as two 32-bit words and need
// only 4.
size_t saved_integer_size(format_kind kind)
{
	switch (kind) {
	case FMT_UBYTE:
	case FMT_BYTE:
		return 1;
	case FMT_USHORT:
	case FMT_SHORT:
		return 2;
	case FMT_LONG_LONG:
	case FMT_ULONG:
	case FMT_LONG:
	case FMT_SIZE:
	case FMT_PTRDIFF:
		return 8;
	default:
		return 4;
	}
}

inline size_t saved_alignment(size_t bytes) { return bytes > 4 ? 4 : bytes; }

struct bin_source {
	const u8 *base;
	size_t pos;

	template <class T> T take()
	{
		T v;
		pos = ALIGN(pos, saved_alignment(sizeof(T)));
		memcpy(&v, base + pos, sizeof(v));
		pos += sizeof(v);
		return v;
	}

	u64 take_u64()
	{
		u32 lo = take<u32>();
		u32 hi = take<u32>();
		return lo | (u64)hi << 32;
	}

	int next_int() { return take<s32>(); }
	unsigned char next_char() { return take<u8>(); }
	void *next_pointer() { return (void *)take_u64(); }

	const char *next_string()
	{
		const char *s = (const char *)base + pos;
		pos += strlen(s) + 1;
		return s;
	}

	u64 next_integer(format_spec spec)
	{
		switch (spec.kind) {
		case FMT_UBYTE:
			return take<u8>();
		case FMT_BYTE:
			return (s64)take<s8>();
		case FMT_USHORT:
			return take<u16>();
		case FMT_SHORT:
			return (s64)take<s16>();
		case FMT_INT:
			return (s64)take<s32>();
		default:
			if (saved_integer_size((format_kind)spec.kind) == 8)
				return take_u64();
			return take<u32>();
		}
	}
};

// The engine shared by vsnprintf and bstr_printf.
template <class Source> int format_text(char *buf, size_t size, const char *fmt, Source &args)
{
	if (WARN_ON_ONCE(size > INT_MAX))
		return 0;

	// An end that would wrap around the address space stops at its top.
	uintptr_t end_addr = (uintptr_t)buf + size;
	if (end_addr < (uintptr_t)buf) {
		end_addr = UINTPTR_MAX;
		size = end_addr - (uintptr_t)buf;
	}
	char *str = buf;
	char *end = (char *)end_addr;
	format_spec spec = {};
	bool stop = false;

	while (*fmt && !stop) {
		const char *start = fmt;
		int read = format_spec_decode(fmt, spec);
		fmt += read;

		switch (spec.kind) {
		case FMT_LITERAL:
			if (str < end) {
				size_t copy = min((size_t)read, (size_t)(end - str));
				memcpy(str, start, copy);
			}
			str += read;
			break;
		case FMT_WIDTH:
			spec_set_width(spec, args.next_int());
			break;
		case FMT_PRECISION:
			spec_set_precision(spec, args.next_int());
			break;
		case FMT_CHAR: {
			char c = args.next_char();
			int pad = spec.width;
			if (!(spec.flags & FMT_LEFT))
				for (; pad > 1; pad--)
					str = put_char(str, end, ' ');
			str = put_char(str, end, c);
			for (; pad > 1; pad--)
				str = put_char(str, end, ' ');
			break;
		}
		case FMT_STRING:
			str = emit_string(str, end, args.next_string(), spec);
			break;
		case FMT_POINTER: {
			str = emit_pointer(fmt, str, end, args.next_pointer(), spec);
			// The extension letters belong to the conversion, whatever the
			// extension used of them.
			while (is_alnum(*fmt))
				fmt++;
			break;
		}
		case FMT_PERCENT:
			str = put_char(str, end, '%');
			break;
		case FMT_INVALID:
			stop = true;
			break;
		default:
			str = emit_number(str, end, args.next_integer(spec), spec);
			break;
		}
	}

	if (size > 0) {
		if (str < end)
			*str = '\0';
		else
			end[-1] = '\0';
	}
	return str - buf;
}

// Appends saved arguments to a vbin_printf buffer. A value is stored only
// when all of it fits; the position advances in every case.
struct bin_writer {
	u8 *base;
	size_t limit;
	size_t pos;

	void put_bytes(const void *v, size_t n, size_t align)
	{
		pos = ALIGN(pos, align);
		if (pos + n <= limit)
			memcpy(base + pos, v, n);
		pos += n;
	}

	template <class T> void put(T v) { put_bytes(&v, sizeof(v), saved_alignment(sizeof(v))); }

	void put_u64(u64 v)
	{
		u32 words[2] = {(u32)v, (u32)(v >> 32)};
		put_bytes(words, sizeof(words), 4);
	}
};

char *kvasprintf_for(void *caller, gfp_t gfp, const char *fmt, va_list ap)
{
	va_list aq;
	va_copy(aq, ap);
	unsigned first = vsnprintf(nullptr, 0, fmt, aq);
	va_end(aq);

	char *p = (char *)kmalloc_for_caller(first + 1, gfp, caller);
	if (!p)
		return nullptr;
	unsigned second = vsnprintf(p, first + 1, fmt, ap);
	WARN(first != second, "different return values (%u and %u) from vsnprintf(\"%s\", ...)",
	     first, second, fmt);
	return p;
}

} // namespace

void spec_set_width(format_spec &spec, int width)
{
	if (width > FORMAT_WIDTH_MAX || width < -FORMAT_WIDTH_MAX - 1) {
		WARN_ONCE(1, "field width %d too large", width);
		width = clamp(width, -FORMAT_WIDTH_MAX, FORMAT_WIDTH_MAX);
	}
	spec.width = width;
}

void spec_set_precision(format_spec &spec, int precision)
{
	if (precision > FORMAT_PRECISION_MAX || precision < -FORMAT_PRECISION_MAX - 1) {
		WARN_ONCE(1, "precision %d too large", precision);
		precision = clamp(precision, 0, FORMAT_PRECISION_MAX);
	}
	spec.precision = precision;
}

int format_spec_decode(const char *fmt, format_spec &spec)
{
	const char *p = fmt;
	const format_kind resumed = (format_kind)spec.kind;
	spec.kind = FMT_LITERAL;

	if (resumed == FMT_WIDTH) {
		// A negative '*' width means a left-justified field.
		if (spec.width < 0) {
			spec.width = min(-(int)spec.width, FORMAT_WIDTH_MAX);
			spec.flags |= FMT_LEFT;
		}
	} else if (resumed == FMT_PRECISION) {
		if (spec.precision < 0)
			spec.precision = 0;
	} else {
		if (!*p)
			return 0;
		while (*p && *p != '%')
			p++;
		if (p != fmt)
			return p - fmt;
		p++;

		spec.flags = 0;
		for (u8 f; (f = flag_bit(*p)); p++)
			spec.flags |= f;

		spec.width = -1;
		if (is_digit(*p)) {
			spec.width = read_decimal(&p);
		} else if (*p == '*') {
			spec.kind = FMT_WIDTH;
			return ++p - fmt;
		}
	}

	if (resumed != FMT_PRECISION) {
		spec.precision = -1;
		if (*p == '.') {
			p++;
			if (is_digit(*p)) {
				spec.precision = read_decimal(&p);
				if (spec.precision < 0)
					spec.precision = 0;
			} else if (*p == '*') {
				spec.kind = FMT_PRECISION;
				return ++p - fmt;
			}
		}
	}

	// 'H' stands for "hh" and 'L' for "ll" below.
	char qualifier = 0;
	if (*p == 'h' || *p == 'l' || *p == 'L' || *p == 'z' || *p == 't') {
		qualifier = *p++;
		if (qualifier == *p && (qualifier == 'l' || qualifier == 'h')) {
			qualifier = qualifier == 'l' ? 'L' : 'H';
			p++;
		}
	}

	spec.base = 10;
	switch (*p) {
	case 'c':
		spec.kind = FMT_CHAR;
		return ++p - fmt;
	case 's':
		spec.kind = FMT_STRING;
		return ++p - fmt;
	case 'p':
		spec.kind = FMT_POINTER;
		return ++p - fmt;
	case '%':
		spec.kind = FMT_PERCENT;
		return ++p - fmt;
	case 'o':
		spec.base = 8;
		break;
	case 'x':
		spec.flags |= FMT_SMALL;
		[[fallthrough]];
	case 'X':
		spec.base = 16;
		break;
	case 'd':
	case 'i':
		spec.flags |= FMT_SIGN;
		break;
	case 'u':
		break;
	default:
		WARN_ONCE(1, "Please remove unsupported %%%c in format string\n", *p);
		spec.kind = FMT_INVALID;
		return p - fmt;
	}

	const unsigned sign = spec.flags & FMT_SIGN;
	switch (qualifier) {
	case 'L':
		spec.kind = FMT_LONG_LONG;
		break;
	case 'l':
		spec.kind = FMT_ULONG + sign;
		break;
	case 'z':
		spec.kind = FMT_SIZE;
		break;
	case 't':
		spec.kind = FMT_PTRDIFF;
		break;
	case 'H':
		spec.kind = FMT_UBYTE + sign;
		break;
	case 'h':
		spec.kind = FMT_USHORT + sign;
		break;
	default:
		spec.kind = FMT_UINT + sign;
		break;
	}
	return ++p - fmt;
}

char *decimal_digits(char *buf, u64 num)
{
	// Eight digits at a time above 10^8; at most two rounds for 64 bits.
	for (int i = 0; i < 2 && num >= 100000000; i++) {
		u64 q = num / 100000000;
		buf = put_eight(buf, (u32)(num - q * 100000000));
		num = q;
	}
	return put_below_1e8(buf, (u32)num);
}

char *emit_number(char *buf, char *end, u64 num, format_spec spec)
{
	char digits[24];
	const char locase = spec.flags & FMT_SMALL;
	const bool need_prefix = (spec.flags & FMT_SPECIAL) && spec.base != 10;
	int width = spec.width;
	int precision = spec.precision;
	char sign = 0;
	int n;

	if (spec.flags & FMT_LEFT)
		spec.flags &= ~FMT_ZEROPAD;
	if (spec.flags & FMT_SIGN) {
		if ((s64)num < 0) {
			sign = '-';
			num = -num;
		} else if (spec.flags & FMT_PLUS) {
			sign = '+';
		} else if (spec.flags & FMT_SPACE) {
			sign = ' ';
		}
		if (sign)
			width--;
	}
	const bool is_zero = num == 0;
	if (need_prefix) {
		if (spec.base == 16)
			width -= 2;
		else if (!is_zero)
			width--;
	}

	if (num < spec.base) {
		digits[0] = hex_asc_upper[num] | locase;
		n = 1;
	} else if (spec.base != 10) {
		const unsigned shift = spec.base == 16 ? 4 : 3;
		const u64 mask = spec.base - 1;
		n = 0;
		do {
			digits[n++] = hex_asc_upper[num & mask] | locase;
			num >>= shift;
		} while (num);
	} else {
		n = decimal_digits(digits, num) - digits;
	}

	if (n > precision)
		precision = n;
	width -= precision;
	if (!(spec.flags & (FMT_ZEROPAD | FMT_LEFT)))
		for (; width > 0; width--)
			buf = put_char(buf, end, ' ');
	if (sign)
		buf = put_char(buf, end, sign);
	if (need_prefix) {
		if (spec.base == 16 || !is_zero)
			buf = put_char(buf, end, '0');
		if (spec.base == 16)
			buf = put_char(buf, end, 'X' | locase);
	}
	if (!(spec.flags & FMT_LEFT)) {
		const char pad = ' ' | (spec.flags & FMT_ZEROPAD);
		for (; width > 0; width--)
			buf = put_char(buf, end, pad);
	}
	for (; precision > n; precision--)
		buf = put_char(buf, end, '0');
	while (n > 0)
		buf = put_char(buf, end, digits[--n]);
	for (; width > 0; width--)
		buf = put_char(buf, end, ' ');
	return buf;
}

char *emit_string(char *buf, char *end, const char *s, format_spec spec)
{
	if ((uintptr_t)s < NULL_PAGE_END)
		s = "(null)";
	int len = 0;
	const int limit = spec.precision;
	while (limit < 0 || len < limit) {
		char c = s[len];
		if (!c)
			break;
		buf = put_char(buf, end, c);
		len++;
	}
	return pad_field(buf, len, end, spec);
}

char *pad_field(char *buf, int n, char *end, format_spec spec)
{
	const int width = spec.width;
	if (n >= width)
		return buf;
	int spaces = width - n;
	if (!(spec.flags & FMT_LEFT)) {
		shift_right(buf - n, end, n, spaces);
		return buf + spaces;
	}
	while (spaces--)
		buf = put_char(buf, end, ' ');
	return buf;
}

extern "C" {

int vsnprintf(char *buf, size_t size, const char *fmt, va_list args)
{
	va_source src;
	va_copy(src.ap, args);
	int len = format_text(buf, size, fmt, src);
	va_end(src.ap);
	return len;
}

int snprintf(char *buf, size_t size, const char *fmt, ...)
{
	va_list args;
	va_start(args, fmt);
	int len = vsnprintf(buf, size, fmt, args);
	va_end(args);
	return len;
}

int vscnprintf(char *buf, size_t size, const char *fmt, va_list args)
{
	if (!size)
		return 0;
	int len = vsnprintf(buf, size, fmt, args);
	if ((size_t)len < size)
		return len;
	return size - 1;
}

int scnprintf(char *buf, size_t size, const char *fmt, ...)
{
	va_list args;
	va_start(args, fmt);
	int len = vscnprintf(buf, size, fmt, args);
	va_end(args);
	return len;
}

int vsprintf(char *buf, const char *fmt, va_list args)
{
	return vsnprintf(buf, INT_MAX, fmt, args);
}

int sprintf(char *buf, const char *fmt, ...)
{
	va_list args;
	va_start(args, fmt);
	int len = vsnprintf(buf, INT_MAX, fmt, args);
	va_end(args);
	return len;
}

int format_decimal_into(char *buf, size_t size, u64 value)
{
	char digits[20];
	int n = decimal_digits(digits, value) - digits;
	if ((size_t)n > size)
		return 0;
	for (int i = 0; i < n; i++)
		buf[i] = digits[n - 1 - i];
	return n;
}

int vbin_printf(u32 *bin_buf, size_t size, const char *fmt, va_list args)
{
	bin_writer out{(u8 *)bin_buf, size * sizeof(u32), 0};
	va_source src;
	format_spec spec = {};
	bool stop = false;

	va_copy(src.ap, args);
	while (*fmt && !stop) {
		fmt += format_spec_decode(fmt, spec);
		switch (spec.kind) {
		case FMT_LITERAL:
		case FMT_PERCENT:
			break;
		case FMT_INVALID:
			stop = true;
			break;
		case FMT_WIDTH:
		case FMT_PRECISION:
			out.put<s32>(src.next_int());
			break;
		case FMT_CHAR:
			out.put<u8>(src.next_char());
			break;
		case FMT_STRING: {
			const char *s = src.next_string();
			// Null, the first page and error pointers are saved as "(null)".
			if ((uintptr_t)s < NULL_PAGE_END || (uintptr_t)s >= (uintptr_t)0 - NULL_PAGE_END)
				s = "(null)";
			out.put_bytes(s, strlen(s) + 1, 1);
			break;
		}
		case FMT_POINTER:
			// Only the value is saved: extensions look through the pointer
			// when the buffer is formatted.
			out.put_u64((uintptr_t)src.next_pointer());
			while (is_alnum(*fmt))
				fmt++;
			break;
		default: {
			u64 v = src.next_integer(spec);
			switch (saved_integer_size((format_kind)spec.kind)) {
			case 1:
				out.put<u8>(v);
				break;
			case 2:
				out.put<u16>(v);
				break;
			case 8:
				out.put_u64(v);
				break;
			default:
				out.put<u32>(v);
				break;
			}
			break;
		}
		}
	}
	va_end(src.ap);
	return DIV_ROUND_UP(out.pos, sizeof(u32));
}

int bprintf(u32 *bin_buf, size_t size, const char *fmt, ...)
{
	va_list args;
	va_start(args, fmt);
	int words = vbin_printf(bin_buf, size, fmt, args);
	va_end(args);
	return words;
}

int bstr_printf(char *buf, size_t size, const char *fmt, const u32 *bin_buf)
{
	bin_source src{(const u8 *)bin_buf, 0};
	return format_text(buf, size, fmt, src);
}

char *kvasprintf(gfp_t gfp, const char *fmt, va_list ap)
{
	return kvasprintf_for(__builtin_return_address(0), gfp, fmt, ap);
}

char *kasprintf(gfp_t gfp, const char *fmt, ...)
{
	va_list ap;
	va_start(ap, fmt);
	char *p = kvasprintf_for(__builtin_return_address(0), gfp, fmt, ap);
	va_end(ap);
	return p;
}

// The result may be the read-only format or argument itself: free it with
// kfree_const.
const char *kvasprintf_const(gfp_t gfp, const char *fmt, va_list ap)
{
	if (!strchr(fmt, '%'))
		return kstrdup_const(fmt, gfp);
	if (!strcmp(fmt, "%s"))
		return kstrdup_const(va_arg(ap, const char *), gfp);
	return kvasprintf_for(__builtin_return_address(0), gfp, fmt, ap);
}

} // extern "C"
