// Placeholders for services this file's owner provides once it is built.
// Until System V IPC exists no task has undo state or attachments, and no
// IPC namespace can be made.
#include <zorva/pending.h>
#include <zorva/ipc.h>
#include <zorva/err.h>
#include <zorva/errno.h>

extern "C" {

int sysv_sem_undo_copy(unsigned long clone_flags, struct task_struct *task)
{
	TALVEK_PENDING();
	return 0;
}

void sysv_sem_task_exit(struct task_struct *task)
{
	TALVEK_PENDING();
}

void sysv_shm_task_exit(struct task_struct *task)
{
	TALVEK_PENDING();
}

struct ipc_namespace *ipc_namespace_copy(unsigned long flags, struct user_namespace *user_ns,
                                         struct ipc_namespace *old)
{
	TALVEK_PENDING();
	if (flags & 0x08000000UL)
		return (struct ipc_namespace *)ERR_PTR(-EINVAL);
	return old;
}

void ipc_namespace_put(struct ipc_namespace *ns)
{
	TALVEK_PENDING();
}

}
