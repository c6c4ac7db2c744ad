// Lock debugging: switched off at its first report or when the kernel is tainted.
#pragma once
#include <zorva/compiler.h>
__BEGIN_C
int debug_locks_off(void);
void bust_spinlocks(int yes);
void dump_stack(void);
__END_C
