// The pointer extensions of the formatter, one routine per family. Each
// takes the output cursor and end, the object, the conversion's spec and the
// extension letters (starting with the family's letter) and returns the new
// cursor. Most build their text in a small local buffer and hand it to
// emit_string, so that the conversion's width and precision apply to the
// whole text.
#pragma once

#include "printf_format.h"
#include <zorva/sprintf.h>


namespace pointer_format {

// A pointer prints in a field of this many characters when the conversion
// has no width of its own.
constexpr int kPointerWidth = 2 * sizeof(void *);

inline char *put_char(char *buf, char *end, char c)
{
	if (buf < end)
		*buf = c;
	return buf + 1;
}

// Two lower-case (or upper-case) hex digits of a byte.
inline char *put_hex_byte(char *p, u8 byte, bool upper = false)
{
	const char *digits = upper ? hex_asc_upper : hex_asc;
	*p++ = digits[byte >> 4];
	*p++ = digits[byte & 0xf];
	return p;
}

// Terminates text built into `local` (of `size` bytes) with the cursor `p`,
// which may have run past the end.
inline void end_text(char *p, char *local, size_t size)
{
	*(p < local + size ? p : local + size - 1) = '\0';
}

// The spec of a plain decimal number: no width, no flags.
inline format_spec decimal_spec()
{
	format_spec s = {};
	s.kind = FMT_UINT;
	s.width = -1;
	s.base = 10;
	s.precision = -1;
	return s;
}

// The spec of a plain string: no width, no precision.
inline format_spec plain_string_spec()
{
	format_spec s = {};
	s.kind = FMT_STRING;
	s.width = -1;
	s.base = 10;
	s.precision = -1;
	return s;
}

char *emit_resource(char *buf, char *end, const void *ptr, format_spec spec, const char *fmt);
char *emit_bitmap(char *buf, char *end, const void *ptr, format_spec spec, const char *fmt);
char *emit_hex_buffer(char *buf, char *end, const void *ptr, format_spec spec, const char *fmt);
char *emit_escaped(char *buf, char *end, const void *ptr, format_spec spec, const char *fmt);
char *emit_uuid(char *buf, char *end, const void *ptr, format_spec spec, const char *fmt);
char *emit_flag_names(char *buf, char *end, const void *ptr, const char *fmt);
char *emit_mac(char *buf, char *end, const void *ptr, format_spec spec, const char *fmt);
// 'I4', 'I6', 'IS' and their 'i' forms.
char *emit_ip(char *buf, char *end, const void *ptr, format_spec spec, const char *fmt);
char *emit_dentry_name(char *buf, char *end, const void *ptr, format_spec spec, const char *fmt);
char *emit_file_name(char *buf, char *end, const void *ptr, format_spec spec, const char *fmt);
char *emit_bdev_name(char *buf, char *end, const void *ptr, format_spec spec);
char *emit_dt_node(char *buf, char *end, const void *ptr, format_spec spec, const char *fmt);

} // namespace pointer_format
