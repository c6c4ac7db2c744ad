// The global lock-debugging switch: the first lock-debugging failure turns it
// off, so that only that failure is reported. Also the oops console mode and
// the current stack dump that failure reports use.
#pragma once

#include <zorva/compiler.h>
#include <zorva/bug.h>
#include <zorva/panic.h>

__BEGIN_C
// 1 while lock debugging is on; the first failure report clears it.
extern int debug_locks;
// Set by the lock validator's self-tests: failures are expected, not reported.
extern int debug_locks_silent;
int debug_locks_off(void);
void bust_spinlocks(int yes);
// Switches the consoles into oops mode (on) or back (off): while on, they
// break their locks to get the report out.
void oops_console_mode_set(int on);
__END_C

// A lock-debugging check: while no oops is in progress, a true condition is
// a failure (the value is 1); the first failure of the system switches lock
// debugging off and warns with the condition's text.
#define DEBUG_LOCKS_WARN_ON(c)                                                         \
	({                                                                                 \
		int __ret = 0;                                                                 \
		if (!oops_in_progress && unlikely(c)) {                                        \
			if (debug_locks_off() && !debug_locks_silent)                              \
				WARN(1, "DEBUG_LOCKS_WARN_ON(%s)", #c);                                \
			__ret = 1;                                                                 \
		}                                                                              \
		__ret;                                                                         \
	})
