// The character-class table: ISO 8859-1, one row of sixteen characters per
// line.
#include <zorva/ctype.h>

namespace {
constexpr unsigned char U = _CTYPE_UPPER;
constexpr unsigned char L = _CTYPE_LOWER;
constexpr unsigned char D = _CTYPE_DIGIT;
constexpr unsigned char C = _CTYPE_CNTRL;
constexpr unsigned char P = _CTYPE_PUNCT;
constexpr unsigned char S = _CTYPE_SPACE;
constexpr unsigned char X = _CTYPE_XDIGIT;
constexpr unsigned char SP = _CTYPE_HARDSPACE;
} // namespace

extern "C" const unsigned char _ctype[256] = {
	C, C, C, C, C, C, C, C, C, C | S, C | S, C | S, C | S, C | S, C, C,  // 0x00
	C, C, C, C, C, C, C, C, C, C, C, C, C, C, C, C,                      // 0x10
	S | SP, P, P, P, P, P, P, P, P, P, P, P, P, P, P, P,                 // 0x20 ' ' to '/'
	D, D, D, D, D, D, D, D, D, D, P, P, P, P, P, P,                      // 0x30 '0' to '?'
	P, U | X, U | X, U | X, U | X, U | X, U | X, U, U, U, U, U, U, U, U, U, // 0x40 '@' to 'O'
	U, U, U, U, U, U, U, U, U, U, U, P, P, P, P, P,                      // 0x50 'P' to '_'
	P, L | X, L | X, L | X, L | X, L | X, L | X, L, L, L, L, L, L, L, L, L, // 0x60 '`' to 'o'
	L, L, L, L, L, L, L, L, L, L, L, P, P, P, P, C,                      // 0x70 'p' to DEL
	0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0,                      // 0x80
	0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0,                      // 0x90
	S | SP, P, P, P, P, P, P, P, P, P, P, P, P, P, P, P,                 // 0xa0
	P, P, P, P, P, P, P, P, P, P, P, P, P, P, P, P,                      // 0xb0
	U, U, U, U, U, U, U, U, U, U, U, U, U, U, U, U,                      // 0xc0
	U, U, U, U, U, U, U, P, U, U, U, U, U, U, U, L,                      // 0xd0
	L, L, L, L, L, L, L, L, L, L, L, L, L, L, L, L,                      // 0xe0
	L, L, L, L, L, L, L, P, L, L, L, L, L, L, L, L,                      // 0xf0
};
