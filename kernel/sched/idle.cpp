// The idle loop (placeholder: waits for interrupts forever until the
// scheduler's idle class exists).
#include <zorva/pending.h>
#include <zorva/start.h>
#include <zorva/sched.h>
#include <asm/sysreg.h>

extern "C" __noreturn void idle_loop_enter(int state)
{
	(void)state;
	TALVEK_PENDING();
	for (;;)
		wfi();
}
