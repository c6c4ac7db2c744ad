// Signal file descriptors as the task core sees them.
#pragma once

#include <zorva/types.h>
#include <zorva/compiler.h>

struct sighand_table;

__BEGIN_C
// Wakes the signalfd waiters of a handler table being freed.
void signalfd_sighand_cleanup(struct sighand_table *sighand);
__END_C
