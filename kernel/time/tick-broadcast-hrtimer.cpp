// The high-resolution broadcast tick (placeholder until the tick code exists).
#include <zorva/pending.h>
#include <zorva/clocksource.h>

extern "C" void tick_setup_hrtimer_broadcast(void)
{
	TALVEK_PENDING();
}
