// NUMA memory policies: which nodes a task's allocations come from.
#pragma once

#include <zorva/types.h>
#include <zorva/compiler.h>

__BEGIN_C
void numa_policy_init(void);
void numa_default_policy_apply(void);
__END_C
