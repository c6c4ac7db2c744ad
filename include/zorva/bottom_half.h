// Disabling and re-enabling bottom halves (soft interrupts) on this CPU.
#pragma once

#include <zorva/compiler.h>

__BEGIN_C
void __local_bh_disable_ip(unsigned long ip, unsigned int cnt);
void __local_bh_enable_ip(unsigned long ip, unsigned int cnt);
// Leaves one bottom-half level without running softirqs (interrupts off).
void _local_bh_enable(void);
__END_C

// One bottom-half level (0x200 of the preemption counter): softirqs wait
// until the last level is left again, then run.
#define local_bh_disable() __local_bh_disable_ip((unsigned long)__builtin_return_address(0), 0x200)
#define local_bh_enable() __local_bh_enable_ip((unsigned long)__builtin_return_address(0), 0x200)
