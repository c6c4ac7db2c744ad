// Character classes of ISO 8859-1, as the formatting and number-parsing code
// of the library uses them: digits, hexadecimal digits, white space (the
// controls 0x09-0x0d, the space and the hard space 0xa0) and letters,
// including the accented letters of the upper half.
#pragma once

namespace char_class {

constexpr bool is_digit(unsigned char c) { return c >= '0' && c <= '9'; }

constexpr bool is_xdigit(unsigned char c)
{
	unsigned char lc = c | 0x20;
	return is_digit(c) || (lc >= 'a' && lc <= 'f');
}

constexpr bool is_space(unsigned char c) { return (c >= 0x09 && c <= 0x0d) || c == ' ' || c == 0xa0; }

constexpr bool is_upper(unsigned char c)
{
	return (c >= 'A' && c <= 'Z') || (c >= 0xc0 && c <= 0xde && c != 0xd7);
}

constexpr bool is_lower(unsigned char c)
{
	return (c >= 'a' && c <= 'z') || (c >= 0xdf && c != 0xf7);
}

constexpr bool is_alnum(unsigned char c) { return is_digit(c) || is_upper(c) || is_lower(c); }

// The value of a digit in bases up to 16 ('a'-'f' in either case), or 16
// for any other character.
constexpr unsigned digit_value(unsigned char c)
{
	unsigned char lc = c | 0x20;
	if (is_digit(c))
		return c - '0';
	if (lc >= 'a' && lc <= 'f')
		return lc - 'a' + 10;
	return 16;
}

static_assert(is_alnum(0xe9) && !is_alnum(0xd7) && !is_alnum(0xf7) && !is_alnum('_'));
static_assert(is_space(0xa0) && !is_space(0x85));
static_assert(digit_value('F') == 15 && digit_value('g') == 16 && digit_value('@') == 16);

} // namespace char_class
