// Placeholders for services this file's owner provides once it is built.
#include <zorva/pending.h>
#include <zorva/task_work.h>
#include <zorva/errno.h>

// The work queued for the current task to run before it returns to user mode.
extern "C" void task_work_run(void)
{
	TALVEK_PENDING();
}

// Nothing runs queued task work yet: refuse as for a task past its last run.
extern "C" int task_work_queue(struct task_struct *task, struct task_work_item *item, bool notify)
{
	TALVEK_PENDING();
	return -ESRCH;
}

extern "C" struct task_work_item *task_work_remove(struct task_struct *task,
                                                   void (*func)(struct task_work_item *))
{
	TALVEK_PENDING();
	return nullptr;
}
