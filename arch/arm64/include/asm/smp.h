// Cross-CPU control of the architecture.
#pragma once
#include <zorva/compiler.h>
__BEGIN_C
void arm64_smp_stop_others(void);
void arm64_crash_stop_others(void);
__END_C
