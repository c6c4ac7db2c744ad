// Placeholders for services this file's owner provides once it is built.
#include <zorva/pending.h>
#include <zorva/start.h>
#include <zorva/cgroup.h>

extern "C" {

void cgroup_early_setup(void)
{
	TALVEK_PENDING();
}

void cgroup_boot_setup(void)
{
	TALVEK_PENDING();
}

}

#include <zorva/cgroup.h>
#include <zorva/err.h>
#include <zorva/errno.h>

extern "C" {

// Until control groups exist a task belongs to none: there are no links to
// make, nothing refuses a fork and nothing is left to release.
void cgroup_task_fork(struct task_struct *task)
{
	TALVEK_PENDING();
}

int cgroup_task_can_fork(struct task_struct *task)
{
	TALVEK_PENDING();
	return 0;
}

void cgroup_task_cancel_fork(struct task_struct *task)
{
	TALVEK_PENDING();
}

void cgroup_task_post_fork(struct task_struct *task)
{
	TALVEK_PENDING();
}

void cgroup_task_exit(struct task_struct *task)
{
	TALVEK_PENDING();
}

void cgroup_task_free(struct task_struct *task)
{
	TALVEK_PENDING();
}

void cgroup_tg_change_begin(struct task_struct *task)
{
	TALVEK_PENDING();
}

void cgroup_tg_change_end(struct task_struct *task)
{
	TALVEK_PENDING();
}

// No cgroup namespace exists: the old one (none) stays, and a new one
// cannot be made.
struct cgroup_namespace *cgroup_namespace_copy(unsigned long flags, struct user_namespace *user_ns,
                                               struct cgroup_namespace *old)
{
	TALVEK_PENDING();
	if (flags & 0x02000000UL)
		return (struct cgroup_namespace *)ERR_PTR(-EINVAL);
	return old;
}

void free_cgroup_ns(struct cgroup_namespace *ns)
{
	TALVEK_PENDING();
}

}
