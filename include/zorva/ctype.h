// Character classes. The kernel classifies ISO 8859-1 through one table of
// class bits (`_ctype`), so the tests agree byte for byte wherever they run in
// the kernel; characters are taken as unsigned bytes, so a plain char above
// 0x7f classifies like its unsigned value.
#pragma once

#include <zorva/types.h>
#include <zorva/compiler.h>

// Class bits of `_ctype`.
#define _CTYPE_UPPER 0x01
#define _CTYPE_LOWER 0x02
#define _CTYPE_DIGIT 0x04
#define _CTYPE_CNTRL 0x08
#define _CTYPE_PUNCT 0x10
#define _CTYPE_SPACE 0x20
#define _CTYPE_XDIGIT 0x40
#define _CTYPE_HARDSPACE 0x80

__BEGIN_C
extern const unsigned char _ctype[256];
__END_C

#ifdef TALVEK_HOST
// Host unit tests: the C library provides the classification functions.
#include <ctype.h>
#else
static inline unsigned char __ctype_bits(int c) { return _ctype[(unsigned char)c]; }

static inline int isupper(int c) { return (__ctype_bits(c) & _CTYPE_UPPER) != 0; }
static inline int islower(int c) { return (__ctype_bits(c) & _CTYPE_LOWER) != 0; }
static inline int isdigit(int c) { return (__ctype_bits(c) & _CTYPE_DIGIT) != 0; }
static inline int iscntrl(int c) { return (__ctype_bits(c) & _CTYPE_CNTRL) != 0; }
static inline int ispunct(int c) { return (__ctype_bits(c) & _CTYPE_PUNCT) != 0; }
static inline int isspace(int c) { return (__ctype_bits(c) & _CTYPE_SPACE) != 0; }
static inline int isalpha(int c)
{
	return (__ctype_bits(c) & (_CTYPE_UPPER | _CTYPE_LOWER)) != 0;
}
static inline int isalnum(int c)
{
	return (__ctype_bits(c) & (_CTYPE_UPPER | _CTYPE_LOWER | _CTYPE_DIGIT)) != 0;
}
static inline int isxdigit(int c)
{
	return (__ctype_bits(c) & (_CTYPE_DIGIT | _CTYPE_XDIGIT)) != 0;
}
static inline int isgraph(int c)
{
	return (__ctype_bits(c) &
	        (_CTYPE_PUNCT | _CTYPE_UPPER | _CTYPE_LOWER | _CTYPE_DIGIT)) != 0;
}
static inline int isprint(int c)
{
	return (__ctype_bits(c) & (_CTYPE_PUNCT | _CTYPE_UPPER | _CTYPE_LOWER | _CTYPE_DIGIT |
	                           _CTYPE_HARDSPACE)) != 0;
}
static inline int isascii(int c) { return (unsigned char)c < 0x80; }

// Case mapping follows the table: only characters classed upper (lower) move,
// by the fixed distance of 32 between the two halves of each alphabet.
static inline int tolower(int c)
{
	unsigned char ch = (unsigned char)c;
	return isupper(ch) ? ch + 32 : ch;
}
static inline int toupper(int c)
{
	unsigned char ch = (unsigned char)c;
	return islower(ch) ? ch - 32 : ch;
}
#endif
