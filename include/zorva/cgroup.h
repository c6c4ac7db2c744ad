// Control groups: the hierarchy that groups tasks for resource control.
#pragma once

#include <zorva/types.h>
#include <zorva/compiler.h>

__BEGIN_C
void cgroup_early_setup(void);
void cgroup_boot_setup(void);
__END_C

struct task_struct;
struct cgroup_namespace;
struct user_namespace;

__BEGIN_C
// A task's control-group links at fork, admission, and their release.
void cgroup_task_fork(struct task_struct *task);
int cgroup_task_can_fork(struct task_struct *task);
void cgroup_task_cancel_fork(struct task_struct *task);
void cgroup_task_post_fork(struct task_struct *task);
void cgroup_task_exit(struct task_struct *task);
void cgroup_task_free(struct task_struct *task);
// The thread-group change section around fork's and exit's group changes.
void cgroup_tg_change_begin(struct task_struct *task);
void cgroup_tg_change_end(struct task_struct *task);
// The old namespace with a reference unless CF_NEWCGROUP asks for a new
// one; an error pointer on failure.
struct cgroup_namespace *cgroup_namespace_copy(unsigned long flags, struct user_namespace *user_ns,
                                               struct cgroup_namespace *old);
void free_cgroup_ns(struct cgroup_namespace *ns);
__END_C
