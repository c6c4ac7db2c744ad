// Placeholders for services this file's owner provides once it is built.
#include <zorva/pending.h>
#include <zorva/ratelimit.h>

extern "C" {

// Until the rate limiter exists every event is let through.
int ___ratelimit(struct ratelimit_state *rs, const char *func)
{
	TALVEK_PENDING();
	return 1;
}

}
