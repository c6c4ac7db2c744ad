// The stack-protector guard word.
#pragma once
#include <zorva/types.h>
__BEGIN_C
extern uintptr_t __stack_chk_guard;
__END_C
