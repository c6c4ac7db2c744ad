// UTS namespaces: the host and domain names (and the fixed system names)
// per namespace, their copy for a new namespace, release, setns, and the
// wake-up of pollers of the name files.
#include <zorva/utsname.h>
#include <zorva/user_namespace.h>
#include <zorva/nsproxy.h>
#include <zorva/cred.h>
#include <zorva/sched.h>
#include <zorva/task.h>
#include <zorva/capability.h>
#include <zorva/proc_fs.h>
#include <zorva/pending.h>
#include <zorva/kernel.h>
#include <zorva/string.h>
#include <zorva/errno.h>
#include <zorva/err.h>
#include <zorva/slab.h>
#include <zorva/rwsem.h>
#include <zorva/spinlock.h>

extern "C" {
struct rw_semaphore uts_sem = __RWSEM_INITIALIZER(uts_sem);
}

namespace {

struct uts_namespace *to_uts_ns(struct ns_common *ns) { return container_of(ns, struct uts_namespace, ns); }

struct ns_common *utsns_ops_get(struct task_struct *task)
{
	struct uts_namespace *ns = nullptr;
	task_lock(task);
	if (task->nsproxy) {
		ns = task->nsproxy->uts_ns;
		get_uts_ns(ns);
	}
	task_unlock(task);
	return ns ? &ns->ns : nullptr;
}

void utsns_ops_put(struct ns_common *ns) { put_uts_ns(to_uts_ns(ns)); }

int utsns_ops_install(struct nsproxy *set, struct ns_common *new_ns)
{
	struct uts_namespace *ns = to_uts_ns(new_ns);
	if (!ns_capable(ns->user_ns, CAP_SYS_ADMIN) || !ns_capable(current_user_ns(), CAP_SYS_ADMIN))
		return -EPERM;
	get_uts_ns(ns);
	put_uts_ns(set->uts_ns);
	set->uts_ns = ns;
	return 0;
}

struct user_namespace *utsns_ops_owner(struct ns_common *ns) { return to_uts_ns(ns)->user_ns; }

} // namespace

extern "C" {

const struct proc_ns_operations utsns_operations = {
	.name = "uts",
	.real_ns_name = "uts",
	.type = (int)CF_NEWUTS,
	.get = utsns_ops_get,
	.put = utsns_ops_put,
	.install = utsns_ops_install,
	.owner = utsns_ops_owner,
	.get_parent = nullptr,
};

struct new_utsname *utsname(void) { return &current->nsproxy->uts_ns->name; }

void utsname_set_machine(const char *machine)
{
	down_write(&uts_sem);
	strlcpy(init_uts_ns.name.machine, machine, sizeof(init_uts_ns.name.machine));
	up_write(&uts_sem);
}

struct uts_namespace *utsns_copy(unsigned long flags, struct user_namespace *user_ns, struct uts_namespace *old)
{
	get_uts_ns(old);
	if (!(flags & CF_NEWUTS))
		return old;

	struct uts_namespace *ns;
	struct ucounts *ucounts = ucount_charge(user_ns, current_euid(), UCOUNT_UTS_NAMESPACES);
	int err = -ENOSPC;
	if (!ucounts)
		goto fail;
	err = -ENOMEM;
	ns = (struct uts_namespace *)kzalloc(sizeof(*ns), GFP_KERNEL);
	if (!ns)
		goto fail_dec;
	err = proc_inode_number_alloc(&ns->ns.inum);
	if (err) {
		kfree(ns);
		goto fail_dec;
	}
	ns->ucounts = ucounts;
	ns->ns.ops = &utsns_operations;
	kref_init(&ns->kref);
	down_read(&uts_sem);
	memcpy(&ns->name, &old->name, sizeof(ns->name));
	ns->user_ns = get_user_ns(user_ns);
	up_read(&uts_sem);
	put_uts_ns(old);
	return ns;

fail_dec:
	ucount_uncharge(ucounts, UCOUNT_UTS_NAMESPACES);
fail:
	put_uts_ns(old);
	return (struct uts_namespace *)ERR_PTR(err);
}

void free_uts_ns(struct kref *kref)
{
	struct uts_namespace *ns = container_of(kref, struct uts_namespace, kref);
	// The initial namespace holds a reference of its own and never gets here.
	ucount_uncharge(ns->ucounts, UCOUNT_UTS_NAMESPACES);
	put_user_ns(ns->user_ns);
	proc_inode_number_free(ns->ns.inum);
	kfree(ns);
}

// The name files' pollers wait in the sysctl layer, which is not built.
void uts_proc_notify(enum uts_proc which)
{
	TALVEK_PENDING();
}

}
