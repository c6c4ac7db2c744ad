// Busy-wait delays on the host take no time: drivers' bounded polls run
// their full count at once, and a test counts the microseconds asked for.
// A test may hang a stand-in device on the delay, so that the device moves
// on while the driver polls it.
#include "host_services.h"
#include <zorva/delay.h>

static unsigned long long usecs_waited;
static std::function<void()> udelay_hook;

extern "C" {
void __delay(unsigned long ticks) {}
void __const_udelay(unsigned long xloops) {}
void __udelay(unsigned long usecs)
{
	usecs_waited += usecs;
	if (udelay_hook)
		udelay_hook();
}
void __ndelay(unsigned long nsecs) {}
void mdelay(unsigned long msecs) { usecs_waited += msecs * 1000; }
}

unsigned long long host_udelay_total() { return usecs_waited; }

void host_set_udelay_hook(std::function<void()> hook) { udelay_hook = std::move(hook); }
