// The global lock-debugging switch: the first lock-debugging failure turns it
// off, so that only that failure is reported.
#pragma once

#include <zorva/compiler.h>

__BEGIN_C
int debug_locks_off(void);
__END_C
