// Placeholders for services this file's owner provides once it is built.
#include <zorva/pending.h>
#include <zorva/posix-timers.h>

// No CPU-time timer can be armed until they exist: nothing is ever due.
extern "C" void cpu_timers_run(struct task_struct *task)
{
	TALVEK_PENDING();
}
