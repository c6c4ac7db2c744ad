// Asynchronous function calls of the start-up: work that runs in the
// background and can be waited for as a whole.
#pragma once

#include <zorva/compiler.h>

__BEGIN_C
// Waits until every asynchronous call queued so far has finished.
void async_synchronize_full(void);
__END_C
