// Placeholders for services this file's owner provides once it is built.
// Until the block layer exists no task has an I/O context.
#include <zorva/pending.h>
#include <zorva/iocontext.h>
#include <zorva/sched.h>

extern "C" {

int io_context_fork(unsigned long clone_flags, struct task_struct *task)
{
	task->io_context = nullptr;
	if (current->io_context)
		TALVEK_PENDING();
	return 0;
}

void io_context_task_exit(struct task_struct *task)
{
	TALVEK_PENDING();
}

}
