// Per-task statistics sent to user space over netlink.
#pragma once

#include <zorva/types.h>
#include <zorva/compiler.h>

__BEGIN_C
void taskstats_early_setup(void);
__END_C
