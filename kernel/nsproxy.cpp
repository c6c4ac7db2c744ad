// Namespace sets: the initial set, the copy at fork, building a set with
// new namespaces, switching and freeing sets, and the unshare and setns
// system calls.
#include <zorva/nsproxy.h>
#include <zorva/sched.h>
#include <zorva/task.h>
#include <zorva/cred.h>
#include <zorva/capability.h>
#include <zorva/user_namespace.h>
#include <zorva/pid_namespace.h>
#include <zorva/utsname.h>
#include <zorva/cgroup.h>
#include <zorva/fs.h>
#include <zorva/net_namespace.h>
#include <zorva/mm_types.h>
#include <zorva/fs_struct.h>
#include <zorva/ipc.h>
#include <zorva/perf_event.h>
#include <zorva/signal.h>
#include <zorva/kernel.h>
#include <zorva/errno.h>
#include <zorva/err.h>
#include <zorva/slab.h>
#include <zorva/spinlock.h>
#include <zorva/init.h>
#include <zorva/security.h>

extern "C" {
struct nsproxy init_nsproxy = {
	.count = ATOMIC_INIT(1),
	.uts_ns = &init_uts_ns,
	.ipc_ns = nullptr,
	.mnt_ns = nullptr,
	.pid_ns_for_children = &init_pid_ns,
	.net_ns = nullptr,
	.cgroup_ns = nullptr,
};
}

namespace {

struct kmem_cache *nsproxy_cachep;

struct nsproxy *create_nsproxy(void)
{
	auto *set = (struct nsproxy *)kmem_cache_alloc(nsproxy_cachep, GFP_KERNEL);
	if (set)
		atomic_set(&set->count, 1);
	return set;
}

// Checks the unshare flags against the caller's sharing; 0 or -EINVAL.
int check_unshare_flags(unsigned long flags)
{
	if (flags & ~(CF_THREAD | CF_FS | CF_NEWNS | CF_SIGHAND | CF_VM | CF_FILES | CF_SYSVSEM | CF_NEWUTS |
	              CF_NEWIPC | CF_NEWNET | CF_NEWUSER | CF_NEWPID | CF_NEWCGROUP))
		return -EINVAL;
	// Threads, handlers and the address space can be unshared only when
	// nothing else shares them.
	if (flags & (CF_THREAD | CF_SIGHAND | CF_VM)) {
		if (!thread_group_empty(current))
			return -EINVAL;
	}
	if (flags & (CF_SIGHAND | CF_VM)) {
		if (atomic_read(&current->sighand->count) > 1)
			return -EINVAL;
	}
	if (flags & CF_VM) {
		if (current->mm && mm_user_count(current->mm) > 1)
			return -EINVAL;
	}
	return 0;
}

} // namespace

extern "C" {

struct nsproxy *nsproxy_build(unsigned long flags, struct task_struct *task, struct user_namespace *user_ns,
                              struct fs_struct *new_fs)
{
	struct nsproxy *set = create_nsproxy();
	struct nsproxy *old = task->nsproxy;
	int err;

	if (!set)
		return (struct nsproxy *)ERR_PTR(-ENOMEM);

	set->mnt_ns = mnt_namespace_copy(flags, old->mnt_ns, user_ns, new_fs);
	if (IS_ERR(set->mnt_ns)) {
		err = (int)PTR_ERR(set->mnt_ns);
		goto out_ns;
	}
	set->uts_ns = utsns_copy(flags, user_ns, old->uts_ns);
	if (IS_ERR(set->uts_ns)) {
		err = (int)PTR_ERR(set->uts_ns);
		goto out_uts;
	}
	set->ipc_ns = ipc_namespace_copy(flags, user_ns, old->ipc_ns);
	if (IS_ERR(set->ipc_ns)) {
		err = (int)PTR_ERR(set->ipc_ns);
		goto out_ipc;
	}
	set->pid_ns_for_children = pidns_copy_for_clone(flags, user_ns, old->pid_ns_for_children);
	if (IS_ERR(set->pid_ns_for_children)) {
		err = (int)PTR_ERR(set->pid_ns_for_children);
		goto out_pid;
	}
	set->cgroup_ns = cgroup_namespace_copy(flags, user_ns, old->cgroup_ns);
	if (IS_ERR(set->cgroup_ns)) {
		err = (int)PTR_ERR(set->cgroup_ns);
		goto out_cgroup;
	}
	set->net_ns = net_namespace_copy(flags, user_ns, old->net_ns);
	if (IS_ERR(set->net_ns)) {
		err = (int)PTR_ERR(set->net_ns);
		goto out_net;
	}
	return set;

out_net:
	free_cgroup_ns(set->cgroup_ns);
out_cgroup:
	put_pid_ns(set->pid_ns_for_children);
out_pid:
	ipc_namespace_put(set->ipc_ns);
out_ipc:
	put_uts_ns(set->uts_ns);
out_uts:
	mount_namespace_put(set->mnt_ns);
out_ns:
	kmem_cache_free(nsproxy_cachep, set);
	return (struct nsproxy *)ERR_PTR(err);
}

int nsproxy_copy_for_fork(unsigned long clone_flags, struct task_struct *task)
{
	struct nsproxy *old = task->nsproxy;

	if (likely(!(clone_flags & CF_NAMESPACE_FLAGS))) {
		get_nsproxy(old);
		return 0;
	}
	// The child's user namespace (from its new credentials) must grant it
	// administration of the new namespaces.
	if (cap_capable(task->cred, task->cred->user_ns, CAP_SYS_ADMIN, 1) != 0)
		return -EPERM;
	// A new IPC namespace cannot share semaphore undo state with the old.
	if ((clone_flags & (CF_NEWIPC | CF_SYSVSEM)) == (CF_NEWIPC | CF_SYSVSEM))
		return -EINVAL;

	struct nsproxy *set = nsproxy_build(clone_flags, task, task->cred->user_ns, task->fs);
	if (IS_ERR(set))
		return (int)PTR_ERR(set);
	task->nsproxy = set;
	return 0;
}

void nsproxy_free(struct nsproxy *set)
{
	if (set->mnt_ns)
		mount_namespace_put(set->mnt_ns);
	if (set->uts_ns)
		put_uts_ns(set->uts_ns);
	if (set->ipc_ns)
		ipc_namespace_put(set->ipc_ns);
	if (set->pid_ns_for_children)
		put_pid_ns(set->pid_ns_for_children);
	if (set->cgroup_ns)
		free_cgroup_ns(set->cgroup_ns);
	if (set->net_ns)
		__put_net(set->net_ns);
	kmem_cache_free(nsproxy_cachep, set);
}

void nsproxy_switch(struct task_struct *task, struct nsproxy *new_set)
{
	might_sleep();
	task_lock(task);
	struct nsproxy *old = task->nsproxy;
	rcu_assign_pointer(task->nsproxy, new_set);
	task_unlock(task);
	if (old)
		put_nsproxy(old);
}

void nsproxy_exit(struct task_struct *task) { nsproxy_switch(task, nullptr); }

int nsproxy_unshare(unsigned long flags, struct nsproxy **new_set, struct cred *new_cred,
                    struct fs_struct *new_fs)
{
	if (!(flags & CF_NAMESPACE_FLAGS))
		return 0;
	struct user_namespace *user_ns = new_cred ? new_cred->user_ns : current_user_ns();
	if (!ns_capable(user_ns, CAP_SYS_ADMIN))
		return -EPERM;
	*new_set = nsproxy_build(flags, current, user_ns, new_fs ? new_fs : current->fs);
	if (IS_ERR(*new_set)) {
		int err = (int)PTR_ERR(*new_set);
		*new_set = nullptr;
		return err;
	}
	return 0;
}

long sys_unshare(unsigned long flags)
{
	struct fs_struct *new_fs = nullptr;
	struct files_struct *new_fd = nullptr;
	struct cred *new_cred = nullptr;
	struct nsproxy *new_nsproxy = nullptr;
	int err;

	// The implied flags.
	if (flags & CF_NEWUSER)
		flags |= CF_THREAD | CF_FS;
	if (flags & CF_VM)
		flags |= CF_SIGHAND;
	if (flags & CF_SIGHAND)
		flags |= CF_THREAD;
	if (flags & CF_NEWNS)
		flags |= CF_FS;

	err = check_unshare_flags(flags);
	if (err)
		return err;

	if ((flags & CF_FS) && current->fs && fs_state_users(current->fs) > 1) {
		new_fs = fs_state_copy(current->fs);
		if (!new_fs)
			return -ENOMEM;
	}
	if ((flags & CF_FILES) && current->files && files_table_users(current->files) > 1) {
		new_fd = files_table_dup(current->files, &err);
		if (!new_fd)
			goto bad_unshare_cleanup_fs;
	}
	err = userns_unshare(flags, &new_cred);
	if (err)
		goto bad_unshare_cleanup_fd;
	err = nsproxy_unshare(flags, &new_nsproxy, new_cred, new_fs);
	if (err)
		goto bad_unshare_cleanup_cred;

	if (new_fs || new_fd || new_nsproxy || new_cred || (flags & (CF_NEWIPC | CF_SYSVSEM))) {
		if (flags & (CF_NEWIPC | CF_SYSVSEM))
			sysv_sem_task_exit(current);
		if (flags & CF_NEWIPC) {
			sysv_shm_task_exit(current);
			INIT_LIST_HEAD(&current->sysv_shm_list);
		}
		if (new_nsproxy) {
			nsproxy_switch(current, new_nsproxy);
			new_nsproxy = nullptr;
		}
		task_lock(current);
		if (new_fs) {
			struct fs_struct *fs = current->fs;
			current->fs = new_fs;
			new_fs = fs_state_unshare_user(fs) ? fs : nullptr;
		}
		if (new_fd) {
			struct files_struct *fd = current->files;
			current->files = new_fd;
			new_fd = fd;
		}
		task_unlock(current);
		if (new_cred) {
			commit_creds(new_cred);
			new_cred = nullptr;
		}
	}
	perf_event_namespaces_record(current);

bad_unshare_cleanup_cred:
	if (new_cred)
		put_cred(new_cred);
bad_unshare_cleanup_fd:
	if (new_fd)
		files_table_put(new_fd);
bad_unshare_cleanup_fs:
	if (new_fs)
		fs_state_free(new_fs);
	return err;
}

long sys_setns(int fd, int nstype)
{
	struct ns_common *ns = ns_file_get(fd);
	if (IS_ERR(ns))
		return PTR_ERR(ns);

	long err = -EINVAL;
	if (nstype && ns->ops->type != nstype)
		goto out;

	{
		struct nsproxy *set = nsproxy_build(0, current, current_user_ns(), current->fs);
		if (IS_ERR(set)) {
			err = PTR_ERR(set);
			goto out;
		}
		err = ns->ops->install(set, ns);
		if (err) {
			nsproxy_free(set);
			goto out;
		}
		nsproxy_switch(current, set);
		perf_event_namespaces_record(current);
	}
out:
	ns_file_put(ns);
	return err;
}

void __init nsproxy_cache_setup(void)
{
	nsproxy_cachep = kmem_cache_create("nsproxy", sizeof(struct nsproxy), 0, SLAB_PANIC, nullptr);
}

}
