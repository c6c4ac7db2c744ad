// Cross-CPU control of the architecture.
#pragma once
#include <zorva/compiler.h>
#include <zorva/types.h>
__BEGIN_C
// Whether `hwid` (MPIDR affinity) is the hardware id of logical CPU `cpu`.
bool arm64_cpu_hwid_matches(int cpu, u64 hwid);
void arm64_smp_stop_others(void);
void arm64_crash_stop_others(void);
__END_C
