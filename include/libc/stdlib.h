// C library view for the Debian libraries' headers, and the few stdlib
// functions those libraries call: memory from the kernel's allocators
// (lib/libc_malloc.cpp) and exit, which only a library's internal
// consistency check reaches.
#pragma once
#include <zorva/types.h>
#include <zorva/compiler.h>
__BEGIN_C
unsigned long strtoul(const char *cp, char **endp, int base);
// Kernel memory (kvmalloc), usable from inside a library call (see
// <zorva/fplib.h>): these may sleep.
void *malloc(size_t size);
void *calloc(size_t count, size_t size);
void free(void *ptr);
// A library gave up on itself: the kernel panics.
__noreturn void exit(int status);
__END_C
