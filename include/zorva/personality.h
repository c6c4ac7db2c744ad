// Execution domains: the per-task personality word.
#pragma once

#include <zorva/compiler.h>

// The 32-bit (AArch32) execution domain, in the personality's low byte.
#define PER_LINUX32 0x0008

__BEGIN_C
// The current personality; stores `value` unless it is 0xffffffff.
unsigned int personality_exchange(unsigned int value);
__END_C
