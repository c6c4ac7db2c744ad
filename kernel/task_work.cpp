// Placeholders for services this file's owner provides once it is built.
#include <zorva/pending.h>

// The work queued for the current task to run before it returns to user mode.
extern "C" void task_work_run(void)
{
	TALVEK_PENDING();
}
