// The architected timer driver (placeholder until it is built). Its rate is
// the frequency the firmware programmed into CNTFRQ_EL0, which is what the
// time set-up needs from it meanwhile.
#include <zorva/pending.h>
#include <zorva/clocksource.h>
#include <asm/sysreg.h>

extern "C" unsigned long arch_timer_get_rate(void)
{
	TALVEK_PENDING();
	return read_sysreg(cntfrq_el0);
}
