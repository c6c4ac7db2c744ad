// Disabling and re-enabling bottom halves (soft interrupts) on this CPU.
#pragma once

#include <zorva/compiler.h>

__BEGIN_C
void __local_bh_disable_ip(unsigned long ip, unsigned int cnt);
void __local_bh_enable_ip(unsigned long ip, unsigned int cnt);
__END_C
