// Random numbers: the kernel's random generator and the fast per-CPU
// pseudo-random generator (not for cryptography).
#pragma once

#include <zorva/types.h>
#include <zorva/compiler.h>

__BEGIN_C
void get_random_bytes(void *buf, int len);
// The next value of the current CPU's pseudo-random state.
u32 prandom_u32(void);
// n pseudo-random bytes.
void prandom_bytes(void *buf, size_t nbytes);
__END_C
