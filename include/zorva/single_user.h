// Whether the current process is the only user of its address space (so
// that changing what the address space holds cannot surprise anyone else).
#pragma once

#include <zorva/compiler.h>

__BEGIN_C
bool mm_single_user_check(void);
__END_C
