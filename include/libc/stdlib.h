// C library view for the Debian libraries' headers.
#pragma once
#include <zorva/types.h>
#include <zorva/compiler.h>
__BEGIN_C
unsigned long strtoul(const char *cp, char **endp, int base);
__END_C
