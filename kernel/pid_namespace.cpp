// PID namespaces: the initial namespace, creating nested ones (at most 32
// levels below it) with their identifier caches, releasing them up the
// parent chain, taking a namespace down when its init exits, reboot from
// inside a namespace, and the operations setns and the namespace files use.
#include <zorva/pid_namespace.h>
#include <zorva/pid.h>
#include <zorva/sched.h>
#include <zorva/task.h>
#include <zorva/cred.h>
#include <zorva/user_namespace.h>
#include <zorva/nsproxy.h>
#include <zorva/signal.h>
#include <zorva/capability.h>
#include <zorva/proc_fs.h>
#include <zorva/kernel.h>
#include <zorva/printk.h>
#include <zorva/sprintf.h>
#include <zorva/string.h>
#include <zorva/errno.h>
#include <zorva/err.h>
#include <zorva/slab.h>
#include <zorva/mutex.h>
#include <zorva/rwlock.h>
#include <zorva/spinlock.h>
#include <zorva/init.h>
#include <zorva/reboot.h>
#include <zorva/bug.h>
#include <zorva/wait.h>
#include <asm/thread_info.h>

namespace {

// The identifier caches of the deeper levels ("pid_%d"), kept for reuse.
struct pid_cache {
	int nr_ids;
	char name[16];
	struct kmem_cache *cachep;
	struct list_head list;
};

LIST_HEAD(pid_caches);
DEFINE_MUTEX(pid_caches_mutex);
struct kmem_cache *pid_ns_cachep;

// The inode number of the initial namespace's file.
constexpr unsigned int kInitPidNsInode = 0xEFFFFFFCU;

struct kmem_cache *create_pid_cachep(int nr_ids)
{
	struct pid_cache *pcache;
	struct kmem_cache *cachep = nullptr;

	mutex_lock(&pid_caches_mutex);
	list_for_each_entry(pcache, &pid_caches, list) {
		if (pcache->nr_ids == nr_ids) {
			cachep = pcache->cachep;
			goto out;
		}
	}
	pcache = (struct pid_cache *)kmalloc(sizeof(*pcache), GFP_KERNEL);
	if (!pcache)
		goto out;
	snprintf(pcache->name, sizeof(pcache->name), "pid_%d", nr_ids);
	cachep = kmem_cache_create(pcache->name, sizeof(struct pid) + (nr_ids - 1) * sizeof(struct upid), 0,
	                           SLAB_HWCACHE_ALIGN, nullptr);
	if (!cachep) {
		kfree(pcache);
		goto out;
	}
	pcache->nr_ids = nr_ids;
	pcache->cachep = cachep;
	list_add(&pcache->list, &pid_caches);
out:
	mutex_unlock(&pid_caches_mutex);
	return cachep;
}

void proc_cleanup_work(struct work_item *work)
{
	struct pid_namespace *ns = container_of(work, struct pid_namespace, proc_work);
	pidns_proc_release(ns);
}

void delayed_free_pidns(struct rcu_head *head)
{
	struct pid_namespace *ns = container_of(head, struct pid_namespace, rcu);
	ucount_uncharge(ns->ucounts, UCOUNT_PID_NAMESPACES);
	put_user_ns(ns->user_ns);
	kmem_cache_free(pid_ns_cachep, ns);
}

void destroy_pid_namespace(struct pid_namespace *ns)
{
	proc_inode_number_free(ns->ns.inum);
	for (int i = 0; i < PIDMAP_ENTRIES; i++)
		kfree(ns->pidmap[i].page);
	call_rcu(&ns->rcu, delayed_free_pidns);
}

void free_pid_ns_kref(struct kref *kref) {}

struct pid_namespace *create_pid_namespace(struct user_namespace *user_ns, struct pid_namespace *parent)
{
	unsigned int level = parent->level + 1;
	struct pid_namespace *ns;
	struct ucounts *ucounts;
	int err;

	if (!userns_is_descendant(parent->user_ns, user_ns))
		return (struct pid_namespace *)ERR_PTR(-EINVAL);
	if (level > MAX_PID_NS_LEVEL)
		return (struct pid_namespace *)ERR_PTR(-ENOSPC);
	ucounts = ucount_charge(user_ns, current_euid(), UCOUNT_PID_NAMESPACES);
	if (!ucounts)
		return (struct pid_namespace *)ERR_PTR(-ENOSPC);

	err = -ENOMEM;
	ns = (struct pid_namespace *)kmem_cache_alloc(pid_ns_cachep, GFP_KERNEL | __GFP_ZERO);
	if (!ns)
		goto out_dec;
	ns->pidmap[0].page = kzalloc(PAGE_SIZE, GFP_KERNEL);
	if (!ns->pidmap[0].page)
		goto out_free;
	ns->pid_cachep = create_pid_cachep((int)level + 1);
	if (!ns->pid_cachep)
		goto out_free_map;
	if (proc_inode_number_alloc(&ns->ns.inum))
		goto out_free_map;
	ns->ns.ops = &pidns_operations;

	kref_init(&ns->kref);
	ns->level = level;
	ns->parent = get_pid_ns(parent);
	ns->user_ns = get_user_ns(user_ns);
	ns->ucounts = ucounts;
	ns->nr_hashed = PIDNS_HASH_ADDING;
	INIT_WORK(&ns->proc_work, proc_cleanup_work);

	// Number 0 stays reserved in every namespace.
	set_bit(0, (unsigned long *)ns->pidmap[0].page);
	atomic_set(&ns->pidmap[0].nr_free, PID_BITS_PER_PAGE - 1);
	for (int i = 1; i < PIDMAP_ENTRIES; i++)
		atomic_set(&ns->pidmap[i].nr_free, PID_BITS_PER_PAGE);
	return ns;

out_free_map:
	kfree(ns->pidmap[0].page);
out_free:
	kmem_cache_free(pid_ns_cachep, ns);
out_dec:
	ucount_uncharge(ucounts, UCOUNT_PID_NAMESPACES);
	return (struct pid_namespace *)ERR_PTR(err);
}

struct pid_namespace *to_pid_ns(struct ns_common *ns) { return container_of(ns, struct pid_namespace, ns); }

struct ns_common *pidns_ref_get(struct task_struct *task)
{
	struct pid_namespace *ns;
	rcu_read_lock();
	ns = task_active_pid_ns(task);
	if (ns)
		get_pid_ns(ns);
	rcu_read_unlock();
	return ns ? &ns->ns : nullptr;
}

struct ns_common *pidns_child_ns_get(struct task_struct *task)
{
	struct pid_namespace *ns = nullptr;
	task_lock(task);
	if (task->nsproxy) {
		ns = task->nsproxy->pid_ns_for_children;
		// A namespace whose init does not exist yet cannot be entered.
		if (ns && ns->child_reaper)
			get_pid_ns(ns);
		else
			ns = nullptr;
	}
	task_unlock(task);
	return ns ? &ns->ns : nullptr;
}

void pidns_ref_put(struct ns_common *ns) { put_pid_ns(to_pid_ns(ns)); }

int pidns_enter(struct nsproxy *set, struct ns_common *ns)
{
	struct pid_namespace *active = task_active_pid_ns(current);
	struct pid_namespace *new_ns = to_pid_ns(ns);

	if (!ns_capable(new_ns->user_ns, CAP_SYS_ADMIN) || !ns_capable(current_user_ns(), CAP_SYS_ADMIN))
		return -EPERM;
	// Only the caller's own namespace or one below it.
	if (!pidns_is_ancestor_or_self(new_ns, active))
		return -EINVAL;
	put_pid_ns(set->pid_ns_for_children);
	set->pid_ns_for_children = get_pid_ns(new_ns);
	return 0;
}

struct ns_common *pidns_parent_get(struct ns_common *ns)
{
	struct pid_namespace *active = task_active_pid_ns(current);
	struct pid_namespace *pid_ns = to_pid_ns(ns)->parent;

	// The parent is visible only from it or below it.
	if (!pid_ns || !pidns_is_ancestor_or_self(pid_ns, active))
		return (struct ns_common *)ERR_PTR(-EPERM);
	get_pid_ns(pid_ns);
	return &pid_ns->ns;
}

struct user_namespace *pidns_ops_owner(struct ns_common *ns) { return to_pid_ns(ns)->user_ns; }

} // namespace

extern "C" {

struct pid_namespace init_pid_ns = {
	.kref = {ATOMIC_INIT(2)},
	.pidmap = {{ATOMIC_INIT(PID_BITS_PER_PAGE), nullptr}, {ATOMIC_INIT(PID_BITS_PER_PAGE), nullptr},
	           {ATOMIC_INIT(PID_BITS_PER_PAGE), nullptr}, {ATOMIC_INIT(PID_BITS_PER_PAGE), nullptr},
	           {ATOMIC_INIT(PID_BITS_PER_PAGE), nullptr}, {ATOMIC_INIT(PID_BITS_PER_PAGE), nullptr},
	           {ATOMIC_INIT(PID_BITS_PER_PAGE), nullptr}, {ATOMIC_INIT(PID_BITS_PER_PAGE), nullptr}},
	.rcu = {},
	.last_pid = 0,
	.nr_hashed = PIDNS_HASH_ADDING,
	.child_reaper = &init_task,
	.pid_cachep = nullptr,
	.level = 0,
	.parent = nullptr,
	.user_ns = &init_user_ns,
	.ucounts = nullptr,
	.proc_work = {},
	.reboot = 0,
	.ns = {nullptr, &pidns_operations, kInitPidNsInode},
};

const struct proc_ns_operations pidns_operations = {
	.name = "pid",
	.real_ns_name = "pid",
	.type = (int)CF_NEWPID,
	.get = pidns_ref_get,
	.put = pidns_ref_put,
	.install = pidns_enter,
	.owner = pidns_ops_owner,
	.get_parent = pidns_parent_get,
};

// The "pid_for_children" file of a task.
const struct proc_ns_operations pidns_for_children_operations = {
	.name = "pid_for_children",
	.real_ns_name = "pid",
	.type = (int)CF_NEWPID,
	.get = pidns_child_ns_get,
	.put = pidns_ref_put,
	.install = pidns_enter,
	.owner = pidns_ops_owner,
	.get_parent = pidns_parent_get,
};

struct pid_namespace *task_active_pid_ns(struct task_struct *task)
{
	struct pid *pid = READ_ONCE(task->pid_links[PIDTYPE_PID].pid);
	return pid ? pid->numbers[pid->level].ns : nullptr;
}

struct user_namespace *pidns_owner_ns(struct pid_namespace *ns) { return ns->user_ns; }

bool pidns_is_ancestor_or_self(struct pid_namespace *ns, struct pid_namespace *ancestor)
{
	if (ns->level < ancestor->level)
		return false;
	while (ns->level > ancestor->level)
		ns = ns->parent;
	return ns == ancestor;
}

struct pid_namespace *pidns_copy_for_clone(unsigned long flags, struct user_namespace *user_ns,
                                           struct pid_namespace *old)
{
	if (!(flags & CF_NEWPID))
		return get_pid_ns(old);
	if (task_active_pid_ns(current) != old)
		return (struct pid_namespace *)ERR_PTR(-EINVAL);
	return create_pid_namespace(user_ns, old);
}

void put_pid_ns(struct pid_namespace *ns)
{
	while (ns && ns != &init_pid_ns) {
		struct pid_namespace *parent = ns->parent;
		if (!kref_put(&ns->kref, free_pid_ns_kref))
			break;
		destroy_pid_namespace(ns);
		ns = parent;
	}
}

void pidns_kill_all(struct pid_namespace *ns)
{
	struct task_struct *me = current;

	// No new task may appear in the namespace from now on.
	pid_allocation_disable(ns);

	// Children are reaped as they exit: SIGCHLD is ignored.
	spin_lock_irq(&me->sighand->siglock);
	me->sighand->action[SIGCHLD - 1].handler = SIG_IGN;
	spin_unlock_irq(&me->sighand->siglock);

	read_lock(&tasklist_lock);
	for (int nr = pid_next_used(ns, 1); nr > 0; nr = pid_next_used(ns, nr)) {
		rcu_read_lock();
		struct task_struct *task = pid_task(find_pid_ns(nr, ns), PIDTYPE_PID);
		if (task && !sigset_contains(&task->pending.set, SIGKILL))
			signal_send_kernel(SIGKILL, task, true);
		rcu_read_unlock();
	}
	read_unlock(&tasklist_lock);

	// Reap what is left as children until none remains.
	long rc;
	do {
		clear_tsk_thread_flag(me, TIF_SIGPENDING);
		rc = waitid_kernel(P_ALL, 0, nullptr, WO_EXITED | WO_ALL, nullptr);
	} while (rc != -ECHILD);

	// Then wait until only the caller's own identifiers remain hashed.
	int own = thread_group_leader(me) ? 1 : 2;
	for (;;) {
		set_current_state(TASK_INTERRUPTIBLE);
		if ((int)READ_ONCE(ns->nr_hashed) == own)
			break;
		schedule();
	}
	__set_current_state(TASK_RUNNING);

	if (ns->reboot)
		me->signal->group_exit_code = ns->reboot;
}

int pidns_reboot_request(struct pid_namespace *ns, int cmd)
{
	if (ns == &init_pid_ns)
		return 0;

	switch ((unsigned int)cmd) {
	case REBOOT_CMD_RESTART2:
	case REBOOT_CMD_RESTART:
		ns->reboot = SIGHUP;
		break;
	case REBOOT_CMD_POWER_OFF:
	case REBOOT_CMD_HALT:
		ns->reboot = SIGINT;
		break;
	default:
		return -EINVAL;
	}

	read_lock(&tasklist_lock);
	signal_send_kernel(SIGKILL, ns->child_reaper, true);
	read_unlock(&tasklist_lock);
	do_exit(0);
}

void __init pid_namespace_boot_setup(void)
{
	pidmap_boot_setup();
	pid_ns_cachep = kmem_cache_create("pid_namespace", sizeof(struct pid_namespace), 0, SLAB_PANIC, nullptr);
}

}
