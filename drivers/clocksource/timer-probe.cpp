// Timer probing (placeholder until the timer drivers exist).
#include <zorva/pending.h>
#include <zorva/clocksource.h>

extern "C" void timer_probe(void)
{
	TALVEK_PENDING();
}
