// The kernel profiler ("profile=").
#pragma once

#include <zorva/types.h>
#include <zorva/compiler.h>

__BEGIN_C
void profile_boot_setup(void);
__END_C
