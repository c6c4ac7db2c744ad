// Placeholders for services this file's owner provides once it is built.
#include <zorva/pending.h>
#include <zorva/timerfd.h>

// No timer file descriptor exists until they are built: none to cancel.
extern "C" void timerfd_clock_was_set(void)
{
	TALVEK_PENDING();
}
