// Placeholders for services this file's owner provides once it is built.
#include <zorva/pending.h>
#include <zorva/ratelimit.h>

// Lets every event through until rate limiting exists.
extern "C" int ___ratelimit(struct ratelimit_state *rs, const char *func)
{
	TALVEK_PENDING();
	return 1;
}
