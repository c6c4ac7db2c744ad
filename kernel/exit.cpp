// Placeholders for services this file's owner provides once it is built.
#include <zorva/pending.h>

// Ends the current task. Until tasks can exit, the caller goes on.
extern "C" void do_exit(long code)
{
	TALVEK_PENDING();
}
