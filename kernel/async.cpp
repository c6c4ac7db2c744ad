// Placeholders for services this file's owner provides once it is built.
#include <zorva/pending.h>
#include <zorva/async.h>

// No asynchronous call is ever queued yet: there is nothing to wait for.
extern "C" void async_synchronize_full(void)
{
	TALVEK_PENDING();
}
