// Fatal errors.
#pragma once
#include <zorva/compiler.h>

#include <zorva/taint.h>

__BEGIN_C
__printf(1, 2) __noreturn void panic(const char *fmt, ...);
extern int oops_in_progress;
__END_C
