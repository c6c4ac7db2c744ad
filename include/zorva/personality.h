// Execution domains: the per-task personality word.
#pragma once

#include <zorva/compiler.h>

__BEGIN_C
// The current personality; stores `value` unless it is 0xffffffff.
unsigned int personality_exchange(unsigned int value);
__END_C
