// Placeholders for services this file's owner provides once it is built.
// Until the connector exists nobody listens for process events.
#include <zorva/pending.h>
#include <zorva/cn_proc.h>

extern "C" {

void proc_connector_fork(struct task_struct *parent, struct task_struct *child)
{
	TALVEK_PENDING();
}

void proc_connector_exit(struct task_struct *task)
{
	TALVEK_PENDING();
}

void proc_connector_sid(struct task_struct *task)
{
	TALVEK_PENDING();
}

}
