// Placeholders for services this file's owner provides once it is built.
#include <zorva/pending.h>
#include <zorva/context_tracking.h>

extern "C" {

// The exception entry tells context tracking when a task leaves and enters
// user mode.
void context_tracking_user_exit(void)
{
	TALVEK_PENDING();
}

void context_tracking_user_enter(void)
{
	TALVEK_PENDING();
}

// No CPU tracks transitions until context tracking exists.
bool context_tracking_active_on_cpu(int cpu)
{
	TALVEK_PENDING_QUIET();
	return false;
}

}
