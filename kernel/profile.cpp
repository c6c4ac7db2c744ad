// Placeholders for services this file's owner provides once it is built.
#include <zorva/pending.h>
#include <zorva/start.h>
#include <zorva/profile.h>

extern "C" {

void profile_boot_setup(void)
{
	TALVEK_PENDING();
}

}

extern "C" {

// Nobody listens for task exits until the profiler's chains exist.
void profile_task_exit(struct task_struct *task)
{
	TALVEK_PENDING();
}

bool profile_handoff_task(struct task_struct *task)
{
	TALVEK_PENDING();
	return false;
}

}

// Profiling is never switched on until it exists: no hit to record.
extern "C" void profile_tick(int type)
{
	TALVEK_PENDING();
}
