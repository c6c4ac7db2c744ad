// Fatal errors.
#pragma once
#include <zorva/compiler.h>

// Taint numbers (the bit in the taint mask) and whether lock debugging may
// go on after the taint.
#define TAINT_USER 6

enum lockdep_ok {
	LOCKDEP_STILL_OK,
	LOCKDEP_NOW_UNRELIABLE,
};

__BEGIN_C
__printf(1, 2) __noreturn void panic(const char *fmt, ...);
extern int oops_in_progress;
void add_taint(unsigned int flag, enum lockdep_ok lockdep_ok);
__END_C
