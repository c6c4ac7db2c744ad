// Placeholders for services this file's owner provides once it is built.
#include <zorva/pending.h>
#include <zorva/jiffies.h>
#include <zorva/start.h>
#include <zorva/sched.h>

extern "C" {

void timer_wheel_setup(void)
{
	TALVEK_PENDING();
}

// Until the timer wheel and scheduler exist, the sleep ends at once, as an
// early wake-up does: nothing of the time-out is used up.
long schedule_timeout(long timeout)
{
	TALVEK_PENDING();
	return timeout;
}

// The tick counter; the tick advances it.
volatile unsigned long jiffies;

}
