// Cross-CPU control of the architecture.
#pragma once
#include <zorva/types.h>
#include <zorva/compiler.h>
#include <zorva/config.h>

// A logical CPU without a hardware id.
#define HWID_NONE (~0ULL)

__BEGIN_C
// Logical CPU number to hardware id (MPIDR affinity); entry 0 is the boot CPU.
extern u64 cpu_hwid_map[CONFIG_NR_CPUS];

void arm64_smp_stop_others(void);
void arm64_crash_stop_others(void);
void arm64_smp_init_cpus(void);
int arm64_read_enable_method(int cpu);
__END_C
