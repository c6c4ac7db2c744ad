// Pointer extensions over plain data: resource ranges ('R', 'r'), bitmaps
// ('b'), hex and escaped buffers ('h', 'E'), UUIDs ('U') and flag words
// ('G').
#include <zorva/ioport.h>
#include <zorva/bitmap.h>
#include <zorva/find_bit.h>
#include <zorva/string_helpers.h>
#include <zorva/mmdebug.h>
#include <zorva/kernel.h>
#include "pointer_format.h"

namespace pointer_format {

namespace {

format_spec hex_spec(int width, u8 flags)
{
	format_spec s = decimal_spec();
	s.base = 16;
	s.width = width;
	s.flags = flags;
	return s;
}

} // namespace

noinline char *emit_resource(char *buf, char *end, const void *ptr, format_spec spec, const char *fmt)
{
	// "[mem " + two "0x" numbers of 16 digits and '-', the decoded words or
	// the raw flags, and ']'.
	char text[2 * 18 + 64];
	char *p = text;
	char *pend = text + sizeof(text);
	const auto *res = (const struct resource *)ptr;
	bool decode = fmt[0] == 'R';

	// The type word is left-justified and cut at 10 characters.
	format_spec word = plain_string_spec();
	word.flags = FMT_LEFT;
	word.precision = 10;

	const format_spec io_spec = hex_spec(6, FMT_SPECIAL | FMT_SMALL | FMT_ZEROPAD);
	const format_spec mem_spec = hex_spec(10, FMT_SPECIAL | FMT_SMALL | FMT_ZEROPAD);
	const format_spec bus_spec = hex_spec(2, FMT_SMALL | FMT_ZEROPAD);
	const format_spec flag_spec = hex_spec(-1, FMT_SPECIAL | FMT_SMALL);
	format_spec number_spec;

	p = put_char(p, pend, '[');
	if (res->flags & IORESOURCE_IO) {
		p = emit_string(p, pend, "io  ", word);
		number_spec = io_spec;
	} else if (res->flags & IORESOURCE_MEM) {
		p = emit_string(p, pend, "mem ", word);
		number_spec = mem_spec;
	} else if (res->flags & IORESOURCE_IRQ) {
		p = emit_string(p, pend, "irq ", word);
		number_spec = decimal_spec();
	} else if (res->flags & IORESOURCE_DMA) {
		p = emit_string(p, pend, "dma ", word);
		number_spec = decimal_spec();
	} else if (res->flags & IORESOURCE_BUS) {
		p = emit_string(p, pend, "bus ", word);
		number_spec = bus_spec;
	} else {
		p = emit_string(p, pend, "??? ", word);
		number_spec = mem_spec;
		decode = false;
	}

	if (decode && (res->flags & IORESOURCE_UNSET)) {
		p = emit_string(p, pend, "size ", word);
		p = emit_number(p, pend, resource_size(res), number_spec);
	} else {
		p = emit_number(p, pend, res->start, number_spec);
		if (res->start != res->end) {
			p = put_char(p, pend, '-');
			p = emit_number(p, pend, res->end, number_spec);
		}
	}

	if (decode) {
		if (res->flags & IORESOURCE_MEM_64)
			p = emit_string(p, pend, " 64bit", word);
		if (res->flags & IORESOURCE_PREFETCH)
			p = emit_string(p, pend, " pref", word);
		if (res->flags & IORESOURCE_WINDOW)
			p = emit_string(p, pend, " window", word);
		if (res->flags & IORESOURCE_DISABLED)
			p = emit_string(p, pend, " disabled", word);
	} else {
		p = emit_string(p, pend, " flags ", word);
		p = emit_number(p, pend, res->flags, flag_spec);
	}
	p = put_char(p, pend, ']');
	end_text(p, text, sizeof(text));
	return emit_string(buf, end, text, spec);
}

// The width is the number of bits; the text is written as it is, without
// a field.
noinline char *emit_bitmap(char *buf, char *end, const void *ptr, format_spec spec, const char *fmt)
{
	const auto *bitmap = (const unsigned long *)ptr;
	const unsigned long nr_bits = spec.width > 0 ? (unsigned long)spec.width : 0;
	const format_spec dec = decimal_spec();

	if (fmt[1] == 'l') {
		// Ascending runs of set bits: "first-last", or the bit alone.
		bool first = true;
		unsigned long bit = find_next_bit(bitmap, nr_bits, 0);
		while (bit < nr_bits) {
			unsigned long run_end = find_next_zero_bit(bitmap, nr_bits, bit + 1);
			if (!first)
				buf = put_char(buf, end, ',');
			first = false;
			buf = emit_number(buf, end, bit, dec);
			if (run_end - 1 > bit) {
				buf = put_char(buf, end, '-');
				buf = emit_number(buf, end, run_end - 1, dec);
			}
			bit = find_next_bit(bitmap, nr_bits, run_end);
		}
		return buf;
	}

	// 32-bit groups from the highest; the top group holds the bits above the
	// last multiple of 32 and has only the digits those bits need.
	unsigned long group_bits = nr_bits % 32 ? nr_bits % 32 : 32;
	for (long i = (long)ALIGN(nr_bits, 32) - 32; i >= 0; i -= 32) {
		const u64 mask = (1ULL << group_bits) - 1;
		const u64 word = bitmap[i / BITS_PER_LONG] >> (i % BITS_PER_LONG);
		if (i != (long)ALIGN(nr_bits, 32) - 32)
			buf = put_char(buf, end, ',');
		buf = emit_number(buf, end, word & mask,
		                  hex_spec(DIV_ROUND_UP(group_bits, 4), FMT_SMALL | FMT_ZEROPAD));
		group_bits = 32;
	}
	return buf;
}

// The width is the buffer's length (at most 64 bytes); the text is written
// as it is, without a field.
char *emit_hex_buffer(char *buf, char *end, const void *ptr, format_spec spec, const char *fmt)
{
	const u8 *bytes = (const u8 *)ptr;
	char separator;

	switch (fmt[1]) {
	case 'C':
		separator = ':';
		break;
	case 'D':
		separator = '-';
		break;
	case 'N':
		separator = 0;
		break;
	default:
		separator = ' ';
		break;
	}

	const int len = spec.width > 0 ? min((int)spec.width, 64) : 1;
	for (int i = 0; i < len; i++) {
		buf = put_char(buf, end, hex_asc[bytes[i] >> 4]);
		buf = put_char(buf, end, hex_asc[bytes[i] & 0xf]);
		if (separator && i != len - 1)
			buf = put_char(buf, end, separator);
	}
	return buf;
}

// The width is the buffer's length; the escaped text is written as it is.
char *emit_escaped(char *buf, char *end, const void *ptr, format_spec spec, const char *fmt)
{
	unsigned int flags = 0;

	for (const char *m = fmt + 1;; m++) {
		unsigned int f;
		switch (*m) {
		case 'a':
			f = ESCAPE_ANY;
			break;
		case 'c':
			f = ESCAPE_SPECIAL;
			break;
		case 'h':
			f = ESCAPE_HEX;
			break;
		case 'n':
			f = ESCAPE_NULL;
			break;
		case 'o':
			f = ESCAPE_OCTAL;
			break;
		case 'p':
			f = ESCAPE_NP;
			break;
		case 's':
			f = ESCAPE_SPACE;
			break;
		default:
			f = 0;
			break;
		}
		if (!f)
			break;
		flags |= f;
	}
	if (!flags)
		flags = ESCAPE_ANY_NP;

	const size_t len = spec.width < 0 ? 1 : (size_t)spec.width;
	return buf + string_escape_mem((const char *)ptr, len, buf, buf < end ? end - buf : 0, flags,
	                               nullptr);
}

namespace {

// Where each printed byte of a UUID comes from: in stored order, or with
// the first three fields byte-swapped (the GUID layout).
constexpr u8 kUuidOrder[16] = {0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15};
constexpr u8 kGuidOrder[16] = {3, 2, 1, 0, 5, 4, 7, 6, 8, 9, 10, 11, 12, 13, 14, 15};

} // namespace

char *emit_uuid(char *buf, char *end, const void *ptr, format_spec spec, const char *fmt)
{
	char text[36 + 1];
	char *p = text;
	const u8 *bytes = (const u8 *)ptr;
	const u8 *order = kUuidOrder;
	bool upper = false;

	switch (fmt[1]) {
	case 'L':
		upper = true;
		[[fallthrough]];
	case 'l':
		order = kGuidOrder;
		break;
	case 'B':
		upper = true;
		break;
	}

	for (int i = 0; i < 16; i++) {
		p = put_hex_byte(p, bytes[order[i]], upper);
		if (i == 3 || i == 5 || i == 7 || i == 9)
			*p++ = '-';
	}
	*p = '\0';
	return emit_string(buf, end, text, spec);
}

// Names of the flags set in the word, separated by '|', then what no name
// covers in hex. The conversion's width and precision do not apply.
char *emit_flag_names(char *buf, char *end, const void *ptr, const char *fmt)
{
	const struct trace_print_flags *names;
	unsigned long flags;

	switch (fmt[1]) {
	case 'p':
		// Above the flags the word holds zone and node numbers.
		flags = *(const unsigned long *)ptr & ((1UL << NR_PAGEFLAGS) - 1);
		names = pageflag_names;
		break;
	case 'v':
		flags = *(const unsigned long *)ptr;
		names = vmaflag_names;
		break;
	default:
		flags = *(const gfp_t *)ptr;
		names = gfpflag_names;
		break;
	}

	const format_spec name_spec = plain_string_spec();
	for (; flags && names->name; names++) {
		if ((flags & names->mask) != names->mask)
			continue;
		buf = emit_string(buf, end, names->name, name_spec);
		flags &= ~names->mask;
		if (flags)
			buf = put_char(buf, end, '|');
	}
	if (flags)
		buf = emit_number(buf, end, flags, hex_spec(-1, FMT_SPECIAL | FMT_SMALL));
	return buf;
}

} // namespace pointer_format
