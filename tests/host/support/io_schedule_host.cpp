// Sleeping for I/O on the host: a test may run something in place of the
// other tasks that would have run meanwhile (host_io_schedule_hook); the
// whole timeout then counts as slept.
#include "host_services.h"
#include <zorva/sched.h>

static void (*g_io_schedule_hook)();
static long g_io_schedule_calls;

void host_set_io_schedule_hook(void (*hook)()) { g_io_schedule_hook = hook; }
long host_io_schedule_calls() { return g_io_schedule_calls; }

extern "C" long io_schedule_timeout(long timeout)
{
	g_io_schedule_calls++;
	if (g_io_schedule_hook)
		g_io_schedule_hook();
	return 0;
}
