// Placeholders for services this file's owner provides once it is built.
#include <zorva/pending.h>
#include <zorva/start.h>
#include <zorva/hrtimer.h>

extern "C" {

void boot_cpu_timer_bases_setup(void)
{
	TALVEK_PENDING();
}

}
