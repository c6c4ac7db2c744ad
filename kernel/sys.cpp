// Process attribute system calls: the ids (get and set, with the
// credential rules), scheduling priority, process groups and sessions, the
// host and domain names, resource limits and usage, times, the file-creation
// mask and the current CPU.
#include <zorva/sched.h>
#include <zorva/task.h>
#include <zorva/cred.h>
#include <zorva/capability.h>
#include <zorva/security.h>
#include <zorva/user_namespace.h>
#include <zorva/pid.h>
#include <zorva/pid_namespace.h>
#include <zorva/resource.h>
#include <zorva/signal.h>
#include <zorva/utsname.h>
#include <zorva/fs_struct.h>
#include <zorva/posix_timers.h>
#include <zorva/tty.h>
#include <zorva/cputime.h>
#include <zorva/topology.h>
#include <zorva/jiffies.h>
#include <zorva/kernel.h>
#include <zorva/string.h>
#include <zorva/sprintf.h>
#include <zorva/errno.h>
#include <zorva/rwlock.h>
#include <zorva/rwsem.h>
#include <zorva/spinlock.h>
#include <zorva/uaccess.h>
#include <zorva/smp.h>
#include <zorva/nsproxy.h>
#include <zorva/cn_proc.h>
#include <zorva/sys.h>
#include <zorva/ctype.h>

namespace {

bool rlim_valid(unsigned int resource) { return resource < RLIM_NLIMITS; }

// Whether the caller may change the target's priority: same effective uid
// as the target's real or effective uid, or nice capability over it.
bool set_one_prio_perm(struct task_struct *task)
{
	const struct cred *cred = current_cred();
	const struct cred *pcred = READ_ONCE(task->real_cred);
	if (pcred->uid == cred->euid || pcred->euid == cred->euid)
		return true;
	return ns_capable(pcred->user_ns, CAP_SYS_NICE);
}

int set_one_prio(struct task_struct *task, int niceval, int error)
{
	int no_nice;

	if (!set_one_prio_perm(task)) {
		error = -EPERM;
		goto out;
	}
	if (niceval < task_nice(task) && !sched_can_nice(task, niceval)) {
		error = -EACCES;
		goto out;
	}
	no_nice = security_task_setnice(task, niceval);
	if (no_nice) {
		error = no_nice;
		goto out;
	}
	if (error == -ESRCH)
		error = 0;
	set_user_nice(task, niceval);
out:
	return error;
}

// A uid argument from user space: -1 keeps the old one; an unmapped id is
// refused.
bool map_uid_arg(u32 id, kuid_t *out)
{
	if (id == (u32)-1) {
		*out = INVALID_UID;
		return true;
	}
	*out = make_kuid(current_user_ns(), id);
	return uid_valid(*out);
}

bool map_gid_arg(u32 id, kgid_t *out)
{
	if (id == (u32)-1) {
		*out = INVALID_GID;
		return true;
	}
	*out = make_kgid(current_user_ns(), id);
	return gid_valid(*out);
}

struct pid *task_pgrp(struct task_struct *task) { return task->group_leader->pid_links[PIDTYPE_PGID].pid; }
struct pid *task_session(struct task_struct *task) { return task->group_leader->pid_links[PIDTYPE_SID].pid; }

void cputime_to_timeval(u64 ns, struct timeval_user *tv)
{
	tv->tv_sec = (s64)(ns / 1000000000ULL);
	tv->tv_usec = (s64)((ns % 1000000000ULL) / 1000);
}

s64 ns_to_clock_ticks(u64 ns) { return (s64)(ns / (1000000000ULL / HZ)); }

// Applies a new name to a field of the caller's UTS names.
long set_uts_name(char *field, enum uts_proc which, const char __user *name, int len)
{
	if (!ns_capable(current->nsproxy->uts_ns->user_ns, CAP_SYS_ADMIN))
		return -EPERM;
	if ((unsigned int)len > __NEW_UTS_LEN)
		return -EINVAL;
	char tmp[__NEW_UTS_LEN];
	if (copy_from_user(tmp, name, (unsigned long)len))
		return -EFAULT;
	down_write(&uts_sem);
	memcpy(field, tmp, (size_t)len);
	memset(field + len, 0, sizeof(((struct new_utsname *)nullptr)->nodename) - (size_t)len);
	up_write(&uts_sem);
	uts_proc_notify(which);
	return 0;
}

} // namespace

extern "C" {

unsigned long task_rlimit(const struct task_struct *task, unsigned int resource)
{
	return READ_ONCE(task->signal->rlimits[resource].rlim_cur);
}

unsigned long task_rlimit_max(const struct task_struct *task, unsigned int resource)
{
	return READ_ONCE(task->signal->rlimits[resource].rlim_max);
}

// ---- Ids ----

long sys_getpid(void) { return task_tgid_vnr(current); }
long sys_gettid(void) { return task_pid_vnr(current); }

long sys_getppid(void)
{
	rcu_read_lock();
	long pid = task_tgid_nr_ns(READ_ONCE(current->parent_process), task_active_pid_ns(current));
	rcu_read_unlock();
	return pid;
}

long sys_getuid(void) { return from_kuid_munged(current_user_ns(), current_uid()); }
long sys_geteuid(void) { return from_kuid_munged(current_user_ns(), current_euid()); }
long sys_getgid(void) { return from_kgid_munged(current_user_ns(), current_gid()); }
long sys_getegid(void) { return from_kgid_munged(current_user_ns(), current_egid()); }

int cred_set_user(struct cred *new_cred)
{
	struct user_record *new_user = alloc_uid(new_cred->uid);
	if (!new_user)
		return -EAGAIN;
	// Exec refuses a user over the process limit (root's record is exempt).
	if (atomic_read(&new_user->processes) >= (int)task_rlimit(current, RLIMIT_PROCESSES) &&
	    new_user != &root_user_record)
		current->flags |= TF_NPROC_EXCEEDED;
	else
		current->flags &= ~TF_NPROC_EXCEEDED;
	free_uid(new_cred->user);
	new_cred->user = new_user;
	return 0;
}

long sys_setreuid(u32 ruid, u32 euid)
{
	struct user_namespace *ns = current_user_ns();
	kuid_t kruid, keuid;
	if (!map_uid_arg(ruid, &kruid) || !map_uid_arg(euid, &keuid))
		return -EINVAL;

	struct cred *new_cred = prepare_creds();
	if (!new_cred)
		return -ENOMEM;
	const struct cred *old = current_cred();
	long retval = -EPERM;

	if (ruid != (u32)-1) {
		new_cred->uid = kruid;
		if (old->uid != kruid && old->euid != kruid && !ns_capable(ns, CAP_SETUID))
			goto error;
	}
	if (euid != (u32)-1) {
		new_cred->euid = keuid;
		if (old->uid != keuid && old->euid != keuid && old->suid != keuid && !ns_capable(ns, CAP_SETUID))
			goto error;
	}
	if (new_cred->uid != old->uid) {
		retval = cred_set_user(new_cred);
		if (retval < 0)
			goto error;
	}
	if (ruid != (u32)-1 || (euid != (u32)-1 && keuid != old->uid))
		new_cred->suid = new_cred->euid;
	new_cred->fsuid = new_cred->euid;

	retval = security_task_fix_setuid(new_cred, old, LSM_SETID_RE);
	if (retval < 0)
		goto error;
	return commit_creds(new_cred);

error:
	abort_creds(new_cred);
	return retval;
}

long sys_setuid(u32 uid)
{
	struct user_namespace *ns = current_user_ns();
	kuid_t kuid = make_kuid(ns, uid);
	if (!uid_valid(kuid))
		return -EINVAL;

	struct cred *new_cred = prepare_creds();
	if (!new_cred)
		return -ENOMEM;
	const struct cred *old = current_cred();
	long retval = -EPERM;

	if (ns_capable(ns, CAP_SETUID)) {
		new_cred->suid = new_cred->uid = kuid;
		if (kuid != old->uid) {
			retval = cred_set_user(new_cred);
			if (retval < 0)
				goto error;
		}
	} else if (kuid != old->uid && kuid != new_cred->suid) {
		goto error;
	}
	new_cred->fsuid = new_cred->euid = kuid;

	retval = security_task_fix_setuid(new_cred, old, LSM_SETID_ID);
	if (retval < 0)
		goto error;
	return commit_creds(new_cred);

error:
	abort_creds(new_cred);
	return retval;
}

long sys_setresuid(u32 ruid, u32 euid, u32 suid)
{
	struct user_namespace *ns = current_user_ns();
	kuid_t kruid, keuid, ksuid;
	if (!map_uid_arg(ruid, &kruid) || !map_uid_arg(euid, &keuid) || !map_uid_arg(suid, &ksuid))
		return -EINVAL;

	struct cred *new_cred = prepare_creds();
	if (!new_cred)
		return -ENOMEM;
	const struct cred *old = current_cred();
	long retval = -EPERM;

	if (!ns_capable(ns, CAP_SETUID)) {
		auto is_old_id = [&](kuid_t id) { return id == old->uid || id == old->euid || id == old->suid; };
		if ((ruid != (u32)-1 && !is_old_id(kruid)) || (euid != (u32)-1 && !is_old_id(keuid)) ||
		    (suid != (u32)-1 && !is_old_id(ksuid)))
			goto error;
	}
	if (ruid != (u32)-1) {
		new_cred->uid = kruid;
		if (kruid != old->uid) {
			retval = cred_set_user(new_cred);
			if (retval < 0)
				goto error;
		}
	}
	if (euid != (u32)-1)
		new_cred->euid = keuid;
	if (suid != (u32)-1)
		new_cred->suid = ksuid;
	new_cred->fsuid = new_cred->euid;

	retval = security_task_fix_setuid(new_cred, old, LSM_SETID_RES);
	if (retval < 0)
		goto error;
	return commit_creds(new_cred);

error:
	abort_creds(new_cred);
	return retval;
}

long sys_getresuid(u32 __user *ruidp, u32 __user *euidp, u32 __user *suidp)
{
	const struct cred *cred = current_cred();
	struct user_namespace *ns = cred->user_ns;
	u32 ids[3] = {from_kuid_munged(ns, cred->uid), from_kuid_munged(ns, cred->euid),
	              from_kuid_munged(ns, cred->suid)};
	u32 __user *ptrs[3] = {ruidp, euidp, suidp};
	for (int i = 0; i < 3; i++)
		if (copy_to_user(ptrs[i], &ids[i], sizeof(u32)))
			return -EFAULT;
	return 0;
}

long sys_setregid(u32 rgid, u32 egid)
{
	struct user_namespace *ns = current_user_ns();
	kgid_t krgid, kegid;
	if (!map_gid_arg(rgid, &krgid) || !map_gid_arg(egid, &kegid))
		return -EINVAL;

	struct cred *new_cred = prepare_creds();
	if (!new_cred)
		return -ENOMEM;
	const struct cred *old = current_cred();

	if (rgid != (u32)-1) {
		if (old->gid == krgid || old->egid == krgid || ns_capable(ns, CAP_SETGID))
			new_cred->gid = krgid;
		else
			goto error;
	}
	if (egid != (u32)-1) {
		if (old->gid == kegid || old->egid == kegid || old->sgid == kegid || ns_capable(ns, CAP_SETGID))
			new_cred->egid = kegid;
		else
			goto error;
	}
	if (rgid != (u32)-1 || (egid != (u32)-1 && kegid != old->gid))
		new_cred->sgid = new_cred->egid;
	new_cred->fsgid = new_cred->egid;
	return commit_creds(new_cred);

error:
	abort_creds(new_cred);
	return -EPERM;
}

long sys_setgid(u32 gid)
{
	struct user_namespace *ns = current_user_ns();
	kgid_t kgid = make_kgid(ns, gid);
	if (!gid_valid(kgid))
		return -EINVAL;

	struct cred *new_cred = prepare_creds();
	if (!new_cred)
		return -ENOMEM;
	const struct cred *old = current_cred();

	if (ns_capable(ns, CAP_SETGID)) {
		new_cred->gid = new_cred->egid = new_cred->sgid = new_cred->fsgid = kgid;
	} else if (kgid == old->gid || kgid == old->sgid) {
		new_cred->egid = new_cred->fsgid = kgid;
	} else {
		abort_creds(new_cred);
		return -EPERM;
	}
	return commit_creds(new_cred);
}

long sys_setresgid(u32 rgid, u32 egid, u32 sgid)
{
	struct user_namespace *ns = current_user_ns();
	kgid_t krgid, kegid, ksgid;
	if (!map_gid_arg(rgid, &krgid) || !map_gid_arg(egid, &kegid) || !map_gid_arg(sgid, &ksgid))
		return -EINVAL;

	struct cred *new_cred = prepare_creds();
	if (!new_cred)
		return -ENOMEM;
	const struct cred *old = current_cred();

	if (!ns_capable(ns, CAP_SETGID)) {
		auto is_old_id = [&](kgid_t id) { return id == old->gid || id == old->egid || id == old->sgid; };
		if ((rgid != (u32)-1 && !is_old_id(krgid)) || (egid != (u32)-1 && !is_old_id(kegid)) ||
		    (sgid != (u32)-1 && !is_old_id(ksgid))) {
			abort_creds(new_cred);
			return -EPERM;
		}
	}
	if (rgid != (u32)-1)
		new_cred->gid = krgid;
	if (egid != (u32)-1)
		new_cred->egid = kegid;
	if (sgid != (u32)-1)
		new_cred->sgid = ksgid;
	new_cred->fsgid = new_cred->egid;
	return commit_creds(new_cred);
}

long sys_getresgid(u32 __user *rgidp, u32 __user *egidp, u32 __user *sgidp)
{
	const struct cred *cred = current_cred();
	struct user_namespace *ns = cred->user_ns;
	u32 ids[3] = {from_kgid_munged(ns, cred->gid), from_kgid_munged(ns, cred->egid),
	              from_kgid_munged(ns, cred->sgid)};
	u32 __user *ptrs[3] = {rgidp, egidp, sgidp};
	for (int i = 0; i < 3; i++)
		if (copy_to_user(ptrs[i], &ids[i], sizeof(u32)))
			return -EFAULT;
	return 0;
}

long sys_setfsuid(u32 uid)
{
	const struct cred *old = current_cred();
	u32 old_fsuid = from_kuid_munged(old->user_ns, old->fsuid);
	kuid_t kuid = make_kuid(old->user_ns, uid);
	if (!uid_valid(kuid))
		return old_fsuid;

	struct cred *new_cred = prepare_creds();
	if (!new_cred)
		return old_fsuid;
	if ((kuid == old->uid || kuid == old->euid || kuid == old->suid || kuid == old->fsuid ||
	     ns_capable(old->user_ns, CAP_SETUID)) &&
	    kuid != old->fsuid) {
		new_cred->fsuid = kuid;
		if (security_task_fix_setuid(new_cred, old, LSM_SETID_FS) == 0) {
			commit_creds(new_cred);
			return old_fsuid;
		}
	}
	abort_creds(new_cred);
	return old_fsuid;
}

long sys_setfsgid(u32 gid)
{
	const struct cred *old = current_cred();
	u32 old_fsgid = from_kgid_munged(old->user_ns, old->fsgid);
	kgid_t kgid = make_kgid(old->user_ns, gid);
	if (!gid_valid(kgid))
		return old_fsgid;

	struct cred *new_cred = prepare_creds();
	if (!new_cred)
		return old_fsgid;
	if ((kgid == old->gid || kgid == old->egid || kgid == old->sgid || kgid == old->fsgid ||
	     ns_capable(old->user_ns, CAP_SETGID)) &&
	    kgid != old->fsgid) {
		new_cred->fsgid = kgid;
		commit_creds(new_cred);
		return old_fsgid;
	}
	abort_creds(new_cred);
	return old_fsgid;
}

// ---- Priority ----

long sys_setpriority(int which, int who, int niceval)
{
	struct task_struct *g, *p;
	struct user_record *user;
	const struct cred *cred = current_cred();
	int error = -EINVAL;
	struct pid *pgrp;
	kuid_t uid;

	if (which > PRIO_USER || which < PRIO_PROCESS)
		return error;
	error = -ESRCH;
	niceval = clamp(niceval, MIN_NICE, MAX_NICE);

	rcu_read_lock();
	read_lock(&tasklist_lock);
	switch (which) {
	case PRIO_PROCESS:
		p = who ? find_task_by_local_pid(who) : current;
		if (p)
			error = set_one_prio(p, niceval, error);
		break;
	case PRIO_PGRP:
		pgrp = who ? find_vpid(who) : task_pgrp(current);
		pid_for_each_task(pgrp, PIDTYPE_PGID, g) {
			for_each_thread(g, p)
				error = set_one_prio(p, niceval, error);
		}
		break;
	case PRIO_USER:
		uid = make_kuid(cred->user_ns, (u32)who);
		user = cred->user;
		if (!who) {
			uid = cred->uid;
		} else if (uid != cred->uid) {
			user = find_user(uid);
			if (!user)
				goto out_unlock;
		}
		list_for_each_entry(g, &init_task.tasks, tasks) {
			for_each_thread(g, p) {
				if (READ_ONCE(p->real_cred)->uid == uid && task_pid_vnr(p))
					error = set_one_prio(p, niceval, error);
			}
		}
		if (uid != cred->uid)
			free_uid(user);
		break;
	}
out_unlock:
	read_unlock(&tasklist_lock);
	rcu_read_unlock();
	return error;
}

long sys_getpriority(int which, int who)
{
	struct task_struct *g, *p;
	struct user_record *user;
	const struct cred *cred = current_cred();
	long niceval, retval = -ESRCH;
	struct pid *pgrp;
	kuid_t uid;

	if (which > PRIO_USER || which < PRIO_PROCESS)
		return -EINVAL;

	rcu_read_lock();
	read_lock(&tasklist_lock);
	switch (which) {
	case PRIO_PROCESS:
		p = who ? find_task_by_local_pid(who) : current;
		if (p) {
			niceval = 20 - task_nice(p);
			if (niceval > retval)
				retval = niceval;
		}
		break;
	case PRIO_PGRP:
		pgrp = who ? find_vpid(who) : task_pgrp(current);
		pid_for_each_task(pgrp, PIDTYPE_PGID, g) {
			for_each_thread(g, p) {
				niceval = 20 - task_nice(p);
				if (niceval > retval)
					retval = niceval;
			}
		}
		break;
	case PRIO_USER:
		uid = make_kuid(cred->user_ns, (u32)who);
		user = cred->user;
		if (!who) {
			uid = cred->uid;
		} else if (uid != cred->uid) {
			user = find_user(uid);
			if (!user)
				goto out_unlock;
		}
		list_for_each_entry(g, &init_task.tasks, tasks) {
			for_each_thread(g, p) {
				if (READ_ONCE(p->real_cred)->uid == uid && task_pid_vnr(p)) {
					niceval = 20 - task_nice(p);
					if (niceval > retval)
						retval = niceval;
				}
			}
		}
		if (uid != cred->uid)
			free_uid(user);
		break;
	}
out_unlock:
	read_unlock(&tasklist_lock);
	rcu_read_unlock();
	return retval;
}

// ---- Process groups and sessions ----

long sys_setpgid(int pid, int pgid)
{
	struct task_struct *p;
	struct task_struct *group_leader = current->group_leader;
	struct pid *pgrp;
	long err;

	if (!pid)
		pid = task_pid_vnr(group_leader);
	if (!pgid)
		pgid = pid;
	if (pgid < 0)
		return -EINVAL;
	rcu_read_lock();
	write_lock_irq(&tasklist_lock);

	err = -ESRCH;
	p = find_task_by_local_pid(pid);
	if (!p)
		goto out;
	err = -EINVAL;
	if (!thread_group_leader(p))
		goto out;

	if (p->parent_process->signal == group_leader->signal) {
		err = -EPERM;
		if (task_session(p) != task_session(group_leader))
			goto out;
		err = -EACCES;
		if (!(p->flags & TF_FORK_NO_EXEC))
			goto out;
	} else {
		err = -ESRCH;
		if (p != group_leader)
			goto out;
	}

	err = -EPERM;
	if (p->signal->leader_pid == task_pid(p) && task_session(p) == task_pid(p))
		goto out;

	pgrp = task_pid(p);
	if (pgid != pid) {
		struct task_struct *g;
		pgrp = find_vpid(pgid);
		g = pid_task(pgrp, PIDTYPE_PGID);
		if (!g || task_session(g) != task_session(group_leader))
			goto out;
	}

	err = security_task_setpgid(p, pgid);
	if (err)
		goto out;
	if (task_pgrp(p) != pgrp)
		pid_link_change(p, PIDTYPE_PGID, pgrp);
	err = 0;
out:
	write_unlock_irq(&tasklist_lock);
	rcu_read_unlock();
	return err;
}

namespace {

long get_pid_kind(int pid, enum pid_type type)
{
	struct task_struct *p;
	struct pid *grp;
	long retval;

	rcu_read_lock();
	if (!pid) {
		grp = type == PIDTYPE_PGID ? task_pgrp(current) : task_session(current);
	} else {
		retval = -ESRCH;
		p = find_task_by_local_pid(pid);
		if (!p)
			goto out;
		grp = type == PIDTYPE_PGID ? task_pgrp(p) : task_session(p);
		if (!grp)
			goto out;
		retval = type == PIDTYPE_PGID ? security_task_getpgid(p) : security_task_getsid(p);
		if (retval)
			goto out;
	}
	retval = pid_vnr(grp);
out:
	rcu_read_unlock();
	return retval;
}

} // namespace

long sys_getpgid(int pid) { return get_pid_kind(pid, PIDTYPE_PGID); }
long sys_getsid(int pid) { return get_pid_kind(pid, PIDTYPE_SID); }

long sys_setsid(void)
{
	struct task_struct *group_leader = current->group_leader;
	struct pid *sid = task_pid(group_leader);
	int session = pid_vnr(sid);
	long err = -EPERM;

	write_lock_irq(&tasklist_lock);
	// Already a session leader, or the id names a process group already.
	if (group_leader->signal->leader_pid == sid && task_session(group_leader) == sid)
		goto out;
	if (pid_task(sid, PIDTYPE_PGID))
		goto out;

	group_leader->signal->leader_pid = sid;
	pid_link_change(group_leader, PIDTYPE_SID, sid);
	pid_link_change(group_leader, PIDTYPE_PGID, sid);
	tty_proc_clear(group_leader);
	err = session;
out:
	write_unlock_irq(&tasklist_lock);
	if (err > 0) {
		proc_connector_sid(group_leader);
		sched_autogroup_create_attach(group_leader);
	}
	return err;
}

// ---- Names ----

long sys_newuname(struct new_utsname __user *name)
{
	struct new_utsname tmp;

	down_read(&uts_sem);
	memcpy(&tmp, utsname(), sizeof(tmp));
	up_read(&uts_sem);

	if (current->personality & UNAME26) {
		// "2.6.<60 + minor>" and whatever follows the numeric prefix.
		const char *rest = tmp.release;
		int dots = 0;
		while (*rest && (isdigit(*rest) || (*rest == '.' && dots < 2))) {
			if (*rest == '.')
				dots++;
			rest++;
		}
		char release[__NEW_UTS_LEN + 1];
		snprintf(release, sizeof(release), "2.6.%u%s", 60 + 14, rest);
		memcpy(tmp.release, release, sizeof(tmp.release));
	}
	if (copy_to_user(name, &tmp, sizeof(tmp)))
		return -EFAULT;
	return 0;
}

long sys_sethostname(const char __user *name, int len)
{
	return set_uts_name(utsname()->nodename, UTS_PROC_HOSTNAME, name, len);
}

long sys_setdomainname(const char __user *name, int len)
{
	return set_uts_name(utsname()->domainname, UTS_PROC_DOMAINNAME, name, len);
}

// ---- Limits ----

int rlimit_apply(struct task_struct *task, unsigned int resource, struct rlimit *new_rlim,
                 struct rlimit *old_rlim)
{
	struct rlimit *rlim;
	int retval = 0;

	if (!rlim_valid(resource))
		return -EINVAL;
	if (new_rlim) {
		if (new_rlim->rlim_cur > new_rlim->rlim_max)
			return -EINVAL;
		if (resource == RLIMIT_OPEN_FILES && new_rlim->rlim_max > sysctl_nr_open)
			return -EPERM;
	}

	read_lock(&tasklist_lock);
	if (!task->sighand) {
		retval = -ESRCH;
		goto out;
	}
	rlim = task->signal->rlimits + resource;
	task_lock(task->group_leader);
	if (new_rlim) {
		if (new_rlim->rlim_max > rlim->rlim_max && !capable(CAP_SYS_RESOURCE))
			retval = -EPERM;
		if (!retval)
			retval = security_task_setrlimit(task, resource, new_rlim);
		if (resource == RLIMIT_CPU_TIME && new_rlim->rlim_cur == 0)
			new_rlim->rlim_cur = 1;
	}
	if (!retval) {
		if (old_rlim)
			*old_rlim = *rlim;
		if (new_rlim)
			*rlim = *new_rlim;
	}
	task_unlock(task->group_leader);

	if (!retval && new_rlim && resource == RLIMIT_CPU_TIME && new_rlim->rlim_cur != RLIM_INFINITY)
		posix_cpu_timers_rlimit_update(task, new_rlim->rlim_cur);
out:
	read_unlock(&tasklist_lock);
	return retval;
}

long sys_getrlimit(unsigned int resource, struct rlimit __user *rlim)
{
	struct rlimit value;
	int ret = rlimit_apply(current, resource, nullptr, &value);
	if (!ret && copy_to_user(rlim, &value, sizeof(value)))
		return -EFAULT;
	return ret;
}

long sys_setrlimit(unsigned int resource, struct rlimit __user *rlim)
{
	struct rlimit new_rlim;
	if (copy_from_user(&new_rlim, rlim, sizeof(new_rlim)))
		return -EFAULT;
	return rlimit_apply(current, resource, &new_rlim, nullptr);
}

namespace {

// prlimit on another process: the caller's ids must equal all of the
// target's, or it needs resource override over the target's namespace.
bool check_prlimit_permission(struct task_struct *task, unsigned int flags)
{
	const struct cred *cred = current_cred();
	if (current == task)
		return true;
	const struct cred *tcred = READ_ONCE(task->real_cred);
	bool same = cred->uid == tcred->euid && cred->uid == tcred->suid && cred->uid == tcred->uid &&
	            cred->gid == tcred->egid && cred->gid == tcred->sgid && cred->gid == tcred->gid;
	if (!same && !ns_capable(tcred->user_ns, CAP_SYS_RESOURCE))
		return false;
	return security_task_prlimit(cred, tcred, flags) == 0;
}

} // namespace

long sys_prlimit64(int pid, unsigned int resource, const struct rlimit __user *new_rlim,
                   struct rlimit __user *old_rlim)
{
	struct rlimit old64, new64;
	unsigned int checkflags = 0;
	struct task_struct *tsk;
	long ret;

	if (old_rlim)
		checkflags |= LSM_PRLIMIT_READ;
	if (new_rlim) {
		if (copy_from_user(&new64, new_rlim, sizeof(new64)))
			return -EFAULT;
		checkflags |= LSM_PRLIMIT_WRITE;
	}

	rcu_read_lock();
	tsk = pid ? find_task_by_local_pid(pid) : current;
	if (!tsk) {
		rcu_read_unlock();
		return -ESRCH;
	}
	if (!check_prlimit_permission(tsk, checkflags)) {
		rcu_read_unlock();
		return -EPERM;
	}
	task_struct_get(tsk);
	rcu_read_unlock();

	ret = rlimit_apply(tsk, resource, new_rlim ? &new64 : nullptr, old_rlim ? &old64 : nullptr);
	if (!ret && old_rlim && copy_to_user(old_rlim, &old64, sizeof(old64)))
		ret = -EFAULT;
	task_struct_put(tsk);
	return ret;
}

// ---- Usage and times ----

void thread_group_cputime_adjusted(struct task_struct *task, u64 *utime, u64 *stime)
{
	struct signal_group *sig = task->signal;
	u64 ut = sig->dead_utime, st = sig->dead_stime, runtime = sig->sum_sched_runtime;
	struct task_struct *t;

	rcu_read_lock();
	for_each_thread(task, t) {
		u64 tu, ts;
		task_cputime_read(t, &tu, &ts);
		ut += tu;
		st += ts;
		runtime += task_runtime_now(t);
	}
	rcu_read_unlock();
	cputime_adjust(ut, st, runtime, &sig->prev_cputime, utime, stime);
}

void rusage_collect(struct task_struct *task, int who, struct rusage *r)
{
	u64 utime = 0, stime = 0, tgutime, tgstime;
	unsigned long maxrss = 0;
	unsigned long flags;

	memset(r, 0, sizeof(*r));
	if (who == RUSAGE_THREAD) {
		task_cputime_adjusted(current, &utime, &stime);
		r->ru_nvcsw = (s64)task->nr_voluntary_switches;
		r->ru_nivcsw = (s64)task->nr_involuntary_switches;
		r->ru_minflt = (s64)task->min_flt;
		r->ru_majflt = (s64)task->maj_flt;
		r->ru_inblock = (s64)(task->ioac.read_bytes / 512);
		r->ru_oublock = (s64)(task->ioac.write_bytes / 512);
		maxrss = task->signal->maxrss;
		goto out;
	}

	if (!lock_task_sighand(task, &flags))
		return;

	switch (who) {
	case RUSAGE_BOTH:
	case RUSAGE_CHILDREN:
		utime = task->signal->cutime;
		stime = task->signal->cstime;
		r->ru_nvcsw = (s64)task->signal->cnvcsw;
		r->ru_nivcsw = (s64)task->signal->cnivcsw;
		r->ru_minflt = (s64)task->signal->cmin_flt;
		r->ru_majflt = (s64)task->signal->cmaj_flt;
		r->ru_inblock = (s64)task->signal->cinblock;
		r->ru_oublock = (s64)task->signal->coublock;
		maxrss = task->signal->cmaxrss;
		if (who == RUSAGE_CHILDREN)
			break;
		[[fallthrough]];
	case RUSAGE_SELF: {
		thread_group_cputime_adjusted(task, &tgutime, &tgstime);
		utime += tgutime;
		stime += tgstime;
		r->ru_nvcsw += (s64)task->signal->nvcsw;
		r->ru_nivcsw += (s64)task->signal->nivcsw;
		r->ru_minflt += (s64)task->signal->min_flt;
		r->ru_majflt += (s64)task->signal->maj_flt;
		r->ru_inblock += (s64)task->signal->inblock;
		r->ru_oublock += (s64)task->signal->oublock;
		if (maxrss < task->signal->maxrss)
			maxrss = task->signal->maxrss;
		struct task_struct *t;
		for_each_thread(task, t) {
			r->ru_nvcsw += (s64)t->nr_voluntary_switches;
			r->ru_nivcsw += (s64)t->nr_involuntary_switches;
			r->ru_minflt += (s64)t->min_flt;
			r->ru_majflt += (s64)t->maj_flt;
			r->ru_inblock += (s64)(t->ioac.read_bytes / 512);
			r->ru_oublock += (s64)(t->ioac.write_bytes / 512);
		}
		break;
	}
	default:
		break;
	}
	unlock_task_sighand(task, &flags);

out:
	cputime_to_timeval(utime, &r->ru_utime);
	cputime_to_timeval(stime, &r->ru_stime);
	// The high-water mark of the address space comes with its counters.
	r->ru_maxrss = (s64)(maxrss * (PAGE_SIZE / 1024));
}

long sys_getrusage(int who, struct rusage __user *ru)
{
	struct rusage r;
	if (who != RUSAGE_SELF && who != RUSAGE_CHILDREN && who != RUSAGE_THREAD)
		return -EINVAL;
	rusage_collect(current, who, &r);
	return copy_to_user(ru, &r, sizeof(r)) ? -EFAULT : 0;
}

long sys_times(struct tms __user *tbuf)
{
	if (tbuf) {
		u64 tgutime, tgstime;
		struct tms tmp;
		thread_group_cputime_adjusted(current, &tgutime, &tgstime);
		tmp.tms_utime = ns_to_clock_ticks(tgutime);
		tmp.tms_stime = ns_to_clock_ticks(tgstime);
		tmp.tms_cutime = ns_to_clock_ticks(current->signal->cutime);
		tmp.tms_cstime = ns_to_clock_ticks(current->signal->cstime);
		if (copy_to_user(tbuf, &tmp, sizeof(tmp)))
			return -EFAULT;
	}
	// Clock ticks are jiffies at 100 per second.
	return (long)jiffies;
}

long sys_umask(int mask)
{
	return fs_state_umask_exchange(current->fs, (unsigned int)mask & 0777);
}

long sys_getcpu(unsigned __user *cpup, unsigned __user *nodep, void __user *unused)
{
	unsigned int cpu = raw_smp_processor_id();
	unsigned int node = (unsigned int)cpu_to_node((int)cpu);
	if (cpup && copy_to_user(cpup, &cpu, sizeof(cpu)))
		return -EFAULT;
	if (nodep && copy_to_user(nodep, &node, sizeof(node)))
		return -EFAULT;
	return 0;
}

}
