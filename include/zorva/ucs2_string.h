// UCS-2 strings (16-bit code units ending with a zero unit), as firmware
// variable names use them, and their conversion to UTF-8.
#pragma once

#include <zorva/types.h>
#include <zorva/compiler.h>

typedef u16 ucs2_char_t;

__BEGIN_C
// Units before the terminator, at most maxlength.
unsigned long ucs2_strnlen(const ucs2_char_t *s, size_t maxlength);
unsigned long ucs2_strlen(const ucs2_char_t *s);
// Bytes of at most maxlength / 2 units, without the terminator.
unsigned long ucs2_strsize(const ucs2_char_t *data, unsigned long maxlength);
// -1, 0 or 1, stopping at a common terminator or after len units.
int ucs2_strncmp(const ucs2_char_t *a, const ucs2_char_t *b, size_t len);
// UTF-8 bytes the string needs (without a NUL).
unsigned long ucs2_utf8size(const ucs2_char_t *src);
// Converts while the room (maxlength bytes) lasts; a unit whose bytes do not
// fit ends the conversion. A NUL follows when room remains. Returns the bytes
// written, without the NUL.
unsigned long ucs2_as_utf8(u8 *dest, const ucs2_char_t *src, unsigned long maxlength);
__END_C
