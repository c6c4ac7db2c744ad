// Placeholders for services this file's owner provides once it is built.
#include <zorva/pending.h>
#include <zorva/start.h>
#include <zorva/taskstats.h>

extern "C" {

void taskstats_early_setup(void)
{
	TALVEK_PENDING();
}

}

extern "C" void taskstats_task_exit(struct task_struct *task, bool group_dead)
{
	TALVEK_PENDING();
}
