// Placeholders for services this file's owner provides once it is built.
#include <zorva/pending.h>
#include <zorva/jiffies.h>
#include <zorva/start.h>

extern "C" {

void timer_wheel_setup(void)
{
	TALVEK_PENDING();
}

// The tick counter; the tick advances it.
volatile unsigned long jiffies;

}
