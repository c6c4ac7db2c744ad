// System V IPC as the task core sees it: a task's semaphore undo state and
// shared-memory attachments, and IPC namespaces.
#pragma once

#include <zorva/types.h>
#include <zorva/compiler.h>

struct task_struct;
struct ipc_namespace;
struct user_namespace;

__BEGIN_C
// Fork: with CF_SYSVSEM the child shares the caller's undo list; 0 or -ENOMEM.
int sysv_sem_undo_copy(unsigned long clone_flags, struct task_struct *task);
void sysv_sem_task_exit(struct task_struct *task);
void sysv_shm_task_exit(struct task_struct *task);
struct ipc_namespace *ipc_namespace_copy(unsigned long flags, struct user_namespace *user_ns,
                                         struct ipc_namespace *old);
void ipc_namespace_put(struct ipc_namespace *ns);
__END_C
