// The object debugger: tracks the life cycle of registered objects (timers,
// work items) and reports misuse such as freeing memory that still holds a
// live object.
#pragma once

#include <zorva/compiler.h>

__BEGIN_C
// No tracked object may lie in [address, address + size), which is freed.
void debug_check_no_obj_freed(const void *address, unsigned long size);
__END_C

__BEGIN_C
void debug_objects_early_setup(void);
void debug_objects_cache_setup(void);
__END_C
