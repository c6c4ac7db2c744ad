// Placeholders for services this file's owner provides once it is built.
#include <zorva/pending.h>
#include <zorva/start.h>
#include <zorva/delayacct.h>

extern "C" {

void delayacct_setup(void)
{
	TALVEK_PENDING();
}

}

#include <zorva/sched.h>

extern "C" {

// Delay accounting is never on until it is built: no task gets a record.
void delayacct_task_init(struct task_struct *task)
{
	task->delays = nullptr;
	TALVEK_PENDING();
}

void delayacct_task_free(struct task_struct *task)
{
	TALVEK_PENDING();
}

}
