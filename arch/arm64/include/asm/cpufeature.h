// CPU capabilities: numbered features the whole system has, settled once all
// boot-time CPUs are up.
#pragma once

#include <zorva/compiler.h>

#define ARM64_HAS_LSE_ATOMIC_INSNS 5

__BEGIN_C
bool cpus_have_cap(unsigned int num);
__END_C
