// CPU hot-plug states: callbacks run on each CPU as it comes up or goes down.
#pragma once

#include <zorva/compiler.h>

#define CPUHP_AP_ARM64_DEBUG_MONITORS_STARTING 105

__BEGIN_C
int __cpuhp_setup_state(int state, const char *name, bool invoke, int (*startup)(unsigned int cpu),
                        int (*teardown)(unsigned int cpu));
__END_C
