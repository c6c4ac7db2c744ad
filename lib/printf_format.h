// The pieces of the formatting engine that the pointer extensions share: the
// decoded conversion and the routines that write through the bounded cursor.
//
// Every writer takes the cursor and the end of the buffer, advances the
// cursor for each character it would write, stores only while the cursor is
// below the end, and returns the new cursor; so the cursor minus the buffer
// start is always the length the full text would have.
#pragma once

#include <zorva/types.h>

// What the decoder found. Every signed integer kind is its unsigned kind plus
// FMT_SIGN, so a kind is picked by adding the signed flag.
enum format_kind : u8 {
	FMT_LITERAL = 0,    // a run of text without a conversion
	FMT_WIDTH = 1,      // '*': the width is the next int argument
	FMT_PRECISION = 2,  // '.*': the precision is the next int argument
	FMT_CHAR = 3,
	FMT_STRING = 4,
	FMT_POINTER = 5,
	FMT_PERCENT = 6,
	FMT_INVALID = 7,    // unsupported conversion: formatting stops
	FMT_LONG_LONG = 8,
	FMT_ULONG = 9,
	FMT_LONG = 10,
	FMT_UBYTE = 11,
	FMT_BYTE = 12,
	FMT_USHORT = 13,
	FMT_SHORT = 14,
	FMT_UINT = 15,
	FMT_INT = 16,
	FMT_SIZE = 17,      // signed when the conversion is 'd' or 'i'
	FMT_PTRDIFF = 18,
};

enum format_flag : u8 {
	FMT_SIGN = 0x01,     // 'd', 'i'
	FMT_LEFT = 0x02,     // '-', or a negative '*' width
	FMT_PLUS = 0x04,     // '+'
	FMT_SPACE = 0x08,    // ' '
	FMT_ZEROPAD = 0x10,  // '0'; ' ' + FMT_ZEROPAD is the padding character '0'
	FMT_SMALL = 0x20,    // 'x': ORed into digits and letters to lower them
	FMT_SPECIAL = 0x40,  // '#'
};

static_assert(FMT_ULONG + int(FMT_SIGN) == FMT_LONG && FMT_UBYTE + int(FMT_SIGN) == FMT_BYTE &&
              FMT_USHORT + int(FMT_SIGN) == FMT_SHORT && FMT_UINT + int(FMT_SIGN) == FMT_INT);
static_assert((' ' | FMT_ZEROPAD) == '0' && ('X' | FMT_SMALL) == 'x');

#define FORMAT_WIDTH_MAX ((1 << 23) - 1)
#define FORMAT_PRECISION_MAX ((1 << 15) - 1)

// One decoded conversion, packed into 64 bits and passed by value.
struct format_spec {
	u64 kind : 8;       // enum format_kind
	s64 width : 24;     // minimum field width, -1 for none
	u64 flags : 8;      // enum format_flag bits
	u64 base : 8;       // 8, 10 or 16
	s64 precision : 16; // -1 for none, else 0 to 32767
};
static_assert(sizeof(format_spec) == 8);

// Decodes the conversion (or literal run) at `fmt` into `spec` and returns
// the number of format characters consumed, 0 only at the end of the string.
// After FMT_WIDTH or FMT_PRECISION the caller stores the fetched value and
// calls again to decode the rest of the conversion.
int format_spec_decode(const char *fmt, format_spec &spec);
void spec_set_width(format_spec &spec, int width);
void spec_set_precision(format_spec &spec, int precision);

char *emit_number(char *buf, char *end, u64 num, format_spec spec);
char *emit_string(char *buf, char *end, const char *s, format_spec spec);
// Pads the `n` characters just written before `buf` to the field width.
char *pad_field(char *buf, int n, char *end, format_spec spec);
// Writes `num` in decimal, least significant digit first; returns the end.
char *decimal_digits(char *buf, u64 num);

// The pointer extensions: `fmt` is the format just after the 'p'.
char *emit_pointer(const char *fmt, char *buf, char *end, void *ptr, format_spec spec);
