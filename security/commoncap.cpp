// The capability module's decisions that the task core relies on: the
// capability check across user namespaces, capget and capset, the
// capability fix-ups after uid changes and the safe-nice rule.
#include <zorva/security.h>
#include <zorva/cred.h>
#include <zorva/sched.h>
#include <zorva/user_namespace.h>
#include <zorva/capability.h>
#include <zorva/kernel.h>
#include <zorva/errno.h>
#include <zorva/bug.h>

namespace {

bool cap_issubset(kernel_cap_t a, kernel_cap_t b) { return (a & ~b) == 0; }

// The file-system capabilities: chown, dac_override, dac_read_search,
// fowner, fsetid, zorva_immutable, mknod and mac_override.
constexpr kernel_cap_t kFsCapabilities = 0x800021fULL | (1ULL << 32);

bool is_root(kuid_t uid, const struct user_namespace *ns) { return uid == make_kuid((struct user_namespace *)ns, 0); }

} // namespace

extern "C" {

int cap_capable(const struct cred *cred, struct user_namespace *ns, int cap, int audit)
{
	for (struct user_namespace *target = ns;;) {
		if (target == cred->user_ns)
			return (cred->cap_effective & CAP_TO_MASK(cap)) ? 0 : -EPERM;
		if (target->level <= cred->user_ns->level)
			return -EPERM;
		// The owner of a child namespace holds every capability in it.
		if (target->parent == cred->user_ns && target->owner == cred->euid)
			return 0;
		target = target->parent;
	}
}

int cap_capget(struct task_struct *target, kernel_cap_t *effective, kernel_cap_t *inheritable,
               kernel_cap_t *permitted)
{
	rcu_read_lock();
	const struct cred *cred = READ_ONCE(target->real_cred);
	*effective = cred->cap_effective;
	*inheritable = cred->cap_inheritable;
	*permitted = cred->cap_permitted;
	rcu_read_unlock();
	return 0;
}

int cap_capset(struct cred *new_cred, const struct cred *old, const kernel_cap_t *effective,
               const kernel_cap_t *inheritable, const kernel_cap_t *permitted)
{
	if (cap_capable(current_cred(), current_cred()->user_ns, CAP_SETPCAP, 1) != 0 &&
	    !cap_issubset(*inheritable, old->cap_inheritable | old->cap_permitted))
		return -EPERM;
	if (!cap_issubset(*inheritable, old->cap_inheritable | old->cap_bset))
		return -EPERM;
	if (!cap_issubset(*permitted, old->cap_permitted))
		return -EPERM;
	if (!cap_issubset(*effective, *permitted))
		return -EPERM;

	new_cred->cap_effective = *effective;
	new_cred->cap_inheritable = *inheritable;
	new_cred->cap_permitted = *permitted;
	new_cred->cap_ambient &= *permitted & *inheritable;
	if (WARN_ON(!cap_issubset(new_cred->cap_ambient, new_cred->cap_permitted & new_cred->cap_inheritable)))
		return -EINVAL;
	return 0;
}

int cap_task_fix_setuid(struct cred *new_cred, const struct cred *old, int kind)
{
	unsigned int securebits = current_cred()->securebits;
	const struct user_namespace *ns = old->user_ns;

	switch (kind) {
	case LSM_SETID_RE:
	case LSM_SETID_ID:
	case LSM_SETID_RES:
		if (securebits & issecure_mask(SECURE_NO_SETUID_FIXUP))
			break;
		if ((is_root(old->uid, ns) || is_root(old->euid, ns) || is_root(old->suid, ns)) &&
		    !is_root(new_cred->uid, ns) && !is_root(new_cred->euid, ns) && !is_root(new_cred->suid, ns)) {
			if (!(securebits & issecure_mask(SECURE_KEEP_CAPS))) {
				new_cred->cap_permitted = 0;
				new_cred->cap_effective = 0;
			}
			new_cred->cap_ambient = 0;
		}
		if (is_root(old->euid, ns) && !is_root(new_cred->euid, ns))
			new_cred->cap_effective = 0;
		if (!is_root(old->euid, ns) && is_root(new_cred->euid, ns))
			new_cred->cap_effective = new_cred->cap_permitted;
		break;
	case LSM_SETID_FS:
		if (securebits & issecure_mask(SECURE_NO_SETUID_FIXUP))
			break;
		if (is_root(old->fsuid, ns) && !is_root(new_cred->fsuid, ns))
			new_cred->cap_effective &= ~kFsCapabilities;
		if (!is_root(old->fsuid, ns) && is_root(new_cred->fsuid, ns))
			new_cred->cap_effective |= new_cred->cap_permitted & kFsCapabilities;
		break;
	default:
		return -EINVAL;
	}
	return 0;
}

// The safe-nice rule of policy changes and nice values: the target's
// permitted set within the caller's, or CAP_SYS_NICE over the target.
int cap_task_setscheduler(struct task_struct *task) { return cap_task_setnice(task, 0); }

// Safe nice: the target's permitted set within the caller's, or nice
// capability over the target's namespace.
int cap_task_setnice(struct task_struct *task, int nice)
{
	rcu_read_lock();
	const struct cred *tcred = READ_ONCE(task->real_cred);
	bool subset = cap_issubset(tcred->cap_permitted, current_cred()->cap_permitted);
	struct user_namespace *ns = tcred->user_ns;
	rcu_read_unlock();
	if (!subset && !ns_capable(ns, CAP_SYS_NICE))
		return -EPERM;
	return 0;
}

// Setting the clock or the time zone takes CAP_SYS_TIME.
int cap_settime(const struct timespec64 *ts, const struct kernel_timezone *tz)
{
	return capable(CAP_SYS_TIME) ? 0 : -EPERM;
}

}
