// I/O schedulers as the start-up sees them.
#pragma once

#include <zorva/compiler.h>

__BEGIN_C
// Requests the module "%s-iosched" of the chosen default I/O scheduler.
void iosched_default_module_load(void);
__END_C
