// Placeholders for services this file's owner provides once it is built.
#include <zorva/pending.h>
#include <zorva/start.h>
#include <zorva/tick.h>

extern "C" {

void tick_boot_setup(void)
{
	TALVEK_PENDING();
}

// The tick never stops until tickless idle exists.
void tick_idle_enter(void)
{
	TALVEK_PENDING_QUIET();
}

void tick_idle_exit(void)
{
	TALVEK_PENDING_QUIET();
}

bool tick_broadcast_expired(void)
{
	TALVEK_PENDING_QUIET();
	return false;
}

}
