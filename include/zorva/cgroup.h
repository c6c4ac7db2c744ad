// Control groups: the hierarchy that groups tasks for resource control.
#pragma once

#include <zorva/types.h>
#include <zorva/compiler.h>

__BEGIN_C
void cgroup_early_setup(void);
void cgroup_boot_setup(void);
__END_C
