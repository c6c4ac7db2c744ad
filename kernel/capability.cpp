// Capability checks of the current task and of other tasks, through the
// security framework, and the capget and capset system calls with their
// three header versions.
#include <zorva/capability.h>
#include <zorva/cred.h>
#include <zorva/sched.h>
#include <zorva/security.h>
#include <zorva/user_namespace.h>
#include <zorva/pid.h>
#include <zorva/kernel.h>
#include <zorva/printk.h>
#include <zorva/errno.h>
#include <zorva/bug.h>
#include <zorva/uaccess.h>
#include <zorva/init.h>
#include <zorva/fs_struct.h>

extern "C" {
int file_caps_enabled = 1;
}

namespace {

int __init file_caps_disable(char *)
{
	file_caps_enabled = 0;
	return 1;
}

// The credentials a file was opened with (files carry none until the file
// system core exists: the boot credentials stand in).
const struct cred *file_opener_cred(const struct file *file) { return &boot_cred; }

bool ns_capable_common(struct user_namespace *ns, int cap, bool audit)
{
	if (unlikely(!cap_valid(cap))) {
		printk(KERN_CRIT "capability: capable() called with invalid cap=%u\n", cap);
		BUG();
	}
	int capable = audit ? security_capable(current_cred(), ns, cap)
	                    : security_capable_noaudit(current_cred(), ns, cap);
	if (capable == 0) {
		current->flags |= TF_USED_SUPERUSER;
		return true;
	}
	return false;
}

bool warned_v1, warned_v2;

// Checks the header's version: the number of 32-bit words per set, or an
// error (an unknown version is rewritten with the preferred one).
int cap_validate_magic(struct cap_user_header __user *header, unsigned int *tocopy)
{
	u32 version;
	if (copy_from_user(&version, &header->version, sizeof(version)))
		return -EFAULT;
	switch (version) {
	case ZORVA_CAPABILITY_VERSION_1:
		if (!warned_v1) {
			warned_v1 = true;
			printk(KERN_INFO "capability: warning: `%s' uses 32-bit capabilities (legacy support in use)\n",
			       current->comm);
		}
		*tocopy = ZORVA_CAPABILITY_U32S_1;
		return 0;
	case ZORVA_CAPABILITY_VERSION_2:
		if (!warned_v2) {
			warned_v2 = true;
			printk(KERN_INFO "capability: warning: `%s' uses deprecated v2 capabilities in a way that may be insecure\n",
			       current->comm);
		}
		*tocopy = ZORVA_CAPABILITY_U32S_3;
		return 0;
	case ZORVA_CAPABILITY_VERSION_3:
		*tocopy = ZORVA_CAPABILITY_U32S_3;
		return 0;
	default:
		version = ZORVA_CAPABILITY_VERSION_3;
		if (copy_to_user(&header->version, &version, sizeof(version)))
			return -EFAULT;
		return -EINVAL;
	}
}

} // namespace

__setup("no_file_caps", file_caps_disable);

extern "C" {

bool ns_capable(struct user_namespace *ns, int cap) { return ns_capable_common(ns, cap, true); }
bool ns_capable_noaudit(struct user_namespace *ns, int cap) { return ns_capable_common(ns, cap, false); }
bool capable(int cap) { return ns_capable(&init_user_ns, cap); }

bool file_ns_capable(const struct file *file, struct user_namespace *ns, int cap)
{
	if (!cap_valid(cap)) {
		WARN_ON_ONCE(1);
		return false;
	}
	return security_capable(file_opener_cred(file), ns, cap) == 0;
}

bool task_has_ns_cap(struct task_struct *task, struct user_namespace *ns, int cap)
{
	rcu_read_lock();
	int ret = security_capable(READ_ONCE(task->real_cred), ns, cap);
	rcu_read_unlock();
	return ret == 0;
}

bool has_capability(struct task_struct *task, int cap) { return task_has_ns_cap(task, &init_user_ns, cap); }

bool task_has_ns_cap_noaudit(struct task_struct *task, struct user_namespace *ns, int cap)
{
	rcu_read_lock();
	const struct cred *cred = READ_ONCE(task->real_cred);
	// Reached from the formatter for tasks in any state, also before the
	// boot task's credentials are set up.
	int ret = cred ? security_capable_noaudit(cred, ns, cap) : -EPERM;
	rcu_read_unlock();
	return ret == 0;
}

bool task_has_cap_noaudit(struct task_struct *task, int cap)
{
	return task_has_ns_cap_noaudit(task, &init_user_ns, cap);
}

bool capable_wrt_inode_uidgid(const struct inode *inode, int cap)
{
	struct user_namespace *ns = current_user_ns();
	u32 uid, gid;
	inode_owner_get(inode, &uid, &gid);
	return ns_capable(ns, cap) && from_kuid(ns, uid) != (u32)-1 && from_kgid(ns, gid) != (u32)-1;
}

bool tracer_has_ns_cap(struct task_struct *task, struct user_namespace *ns)
{
	bool ret = true;
	rcu_read_lock();
	const struct cred *cred = READ_ONCE(task->ptracer_cred);
	if (cred)
		ret = security_capable_noaudit(cred, ns, CAP_SYS_PTRACE) == 0;
	rcu_read_unlock();
	return ret;
}

long sys_capget(struct cap_user_header __user *header, struct cap_user_data __user *dataptr)
{
	unsigned int tocopy;
	int pid;
	kernel_cap_t pE, pI, pP;

	int ret = cap_validate_magic(header, &tocopy);
	if (!dataptr || ret)
		return (!dataptr && ret == -EINVAL) ? 0 : ret;

	if (copy_from_user(&pid, &header->pid, sizeof(pid)))
		return -EFAULT;
	if (pid < 0)
		return -EINVAL;

	if (pid && pid != task_pid_vnr(current)) {
		rcu_read_lock();
		struct task_struct *target = find_task_by_local_pid(pid);
		ret = target ? security_capget(target, &pE, &pI, &pP) : -ESRCH;
		rcu_read_unlock();
	} else {
		ret = security_capget(current, &pE, &pI, &pP);
	}
	if (ret)
		return ret;

	struct cap_user_data kdata[ZORVA_CAPABILITY_U32S_3];
	for (unsigned int i = 0; i < tocopy; i++) {
		kdata[i].effective = (u32)(pE >> (32 * i));
		kdata[i].permitted = (u32)(pP >> (32 * i));
		kdata[i].inheritable = (u32)(pI >> (32 * i));
	}
	if (copy_to_user(dataptr, kdata, tocopy * sizeof(kdata[0])))
		return -EFAULT;
	return 0;
}

long sys_capset(struct cap_user_header __user *header, const struct cap_user_data __user *data)
{
	unsigned int tocopy;
	int pid;

	int ret = cap_validate_magic(header, &tocopy);
	if (ret)
		return ret;
	if (copy_from_user(&pid, &header->pid, sizeof(pid)))
		return -EFAULT;
	// Only the caller's own sets may change.
	if (pid && pid != task_pid_vnr(current))
		return -EPERM;

	struct cap_user_data kdata[ZORVA_CAPABILITY_U32S_3] = {};
	if (copy_from_user(kdata, data, tocopy * sizeof(kdata[0])))
		return -EFAULT;

	// Capabilities 32-37 are the only valid ones of the upper words.
	constexpr u32 kUpperMask = (u32)(CAP_FULL_SET >> 32);
	kernel_cap_t effective = kdata[0].effective | ((u64)(kdata[1].effective & kUpperMask) << 32);
	kernel_cap_t permitted = kdata[0].permitted | ((u64)(kdata[1].permitted & kUpperMask) << 32);
	kernel_cap_t inheritable = kdata[0].inheritable | ((u64)(kdata[1].inheritable & kUpperMask) << 32);

	struct cred *new_cred = prepare_creds();
	if (!new_cred)
		return -ENOMEM;
	ret = security_capset(new_cred, current_cred(), &effective, &inheritable, &permitted);
	if (ret < 0) {
		abort_creds(new_cred);
		return ret;
	}
	return commit_creds(new_cred);
}

}
