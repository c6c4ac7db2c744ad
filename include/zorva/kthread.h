// Kernel threads.
#pragma once

#include <zorva/compiler.h>

__BEGIN_C
// True when stopping the current kernel thread was requested.
bool kthread_should_stop(void);
__END_C
