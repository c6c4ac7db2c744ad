// The rate limiter on the host lets every event through and counts them.
#include "host_services.h"
#include <zorva/ratelimit.h>

static unsigned long calls;

extern "C" int ___ratelimit(struct ratelimit_state *rs, const char *func)
{
	calls++;
	return 1;
}

unsigned long host_ratelimit_calls() { return calls; }
