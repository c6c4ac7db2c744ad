// Placeholders for services this file's owner provides once it is built.
#include <zorva/pending.h>

// Ends the current task. Until tasks can exit, the caller goes on.
#include <zorva/sched.h>

// Ends the current task. (Returns only while task exit is not built.)
extern "C" void do_exit(long code)
{
	TALVEK_PENDING();
}
