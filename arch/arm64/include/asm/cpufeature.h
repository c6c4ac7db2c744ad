// CPU capabilities: numbered features the whole system has, settled once all
// boot-time CPUs are up.
#pragma once

#define ARM64_WORKAROUND_CACHE_MAINT_TRAP 0
#define ARM64_HAS_LSE_ATOMIC_INSNS 5
#define ARM64_HAS_SW_PREFETCH_ONLY 8
#define ARM64_HAS_USER_ACCESS_OVERRIDE 9
#define ARM64_HAS_PAN_WITHOUT_UAO 10

// Instruction-cache policy bits, from the cache type of each CPU.
#define ICACHE_POLICY_ALIASING 0	// VIPT: aliases need a whole-cache invalidation
#define ICACHE_POLICY_VPIPT 1

#ifndef __ASSEMBLY__
#include <zorva/compiler.h>

__BEGIN_C
bool cpus_have_cap(unsigned int num);
extern unsigned long arm64_icache_flags;
__END_C
#endif
