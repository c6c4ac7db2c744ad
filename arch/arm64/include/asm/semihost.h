// Arm semihosting calls, used only by the test build to report its result to
// the emulator and by the "smh" early console.
#pragma once

#include <zorva/types.h>

#define SEMIHOST_SYS_WRITEC 0x03
#define SEMIHOST_SYS_EXIT 0x18
#define SEMIHOST_ADP_STOPPED_APPLICATION_EXIT 0x20026

static inline u64 semihost_call(u64 op, u64 arg)
{
	register u64 x0 __asm__("x0") = op;
	register u64 x1 __asm__("x1") = arg;
	__asm__ __volatile__("hlt #0xf000" : "+r"(x0) : "r"(x1) : "memory");
	return x0;
}

__BEGIN_C
__noreturn void semihost_exit(int status);
__END_C
