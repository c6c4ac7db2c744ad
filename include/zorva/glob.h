// Shell-style wildcard matching of whole strings.
#pragma once

#include <zorva/types.h>
#include <zorva/compiler.h>

__BEGIN_C
// True when `str` matches `pat`: '?' any one character, '*' any run
// (including none), '[...]' a character class ('!' inverts it, ranges a-b), a
// backslash makes the next character literal. '/' is not special.
bool __pure glob_match(const char *pat, const char *str);
__END_C
