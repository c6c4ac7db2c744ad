// The namespace set of a task: its UTS, IPC, mount, pid (for children),
// network and cgroup namespaces. Its user namespace hangs off its
// credentials instead.
#pragma once

#include <zorva/types.h>
#include <zorva/compiler.h>
#include <zorva/atomic.h>

struct uts_namespace;
struct ipc_namespace;
struct mnt_namespace;
struct pid_namespace;
struct net;
struct cgroup_namespace;
struct task_struct;
struct user_namespace;
struct fs_struct;
struct cred;

struct nsproxy {
	atomic_t count;
	struct uts_namespace *uts_ns;
	struct ipc_namespace *ipc_ns;
	struct mnt_namespace *mnt_ns;
	struct pid_namespace *pid_ns_for_children;
	struct net *net_ns;
	struct cgroup_namespace *cgroup_ns;
};

// The clone flags that ask for new namespaces.
#define CF_NAMESPACE_FLAGS 0x6e020000UL

__BEGIN_C
extern struct nsproxy init_nsproxy;

// Fork: shares the caller's set or builds a new one for the child.
int nsproxy_copy_for_fork(unsigned long clone_flags, struct task_struct *task);
void nsproxy_exit(struct task_struct *task);
// Replaces the task's set (under its task lock), dropping the old one.
void nsproxy_switch(struct task_struct *task, struct nsproxy *new_set);
struct nsproxy *nsproxy_build(unsigned long flags, struct task_struct *task,
                              struct user_namespace *user_ns, struct fs_struct *fs);
void nsproxy_free(struct nsproxy *set);
int nsproxy_unshare(unsigned long flags, struct nsproxy **new_set, struct cred *new_cred,
                    struct fs_struct *new_fs);
long sys_unshare(unsigned long flags);
long sys_setns(int fd, int nstype);
void nsproxy_cache_setup(void);
__END_C

static inline void put_nsproxy(struct nsproxy *set)
{
	if (atomic_dec_and_test(&set->count))
		nsproxy_free(set);
}
static inline void get_nsproxy(struct nsproxy *set) { atomic_inc(&set->count); }
