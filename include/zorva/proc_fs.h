// The process file system (/proc).
#pragma once

#include <zorva/types.h>
#include <zorva/compiler.h>

__BEGIN_C
void proc_root_setup(void);
__END_C
