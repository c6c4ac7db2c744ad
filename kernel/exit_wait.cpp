// Waiting for children: the scan of the caller's children and traced
// tasks, reaping a zombie (collecting its statistics into the waiter's
// group), reporting stopped and continued children, and the wait4 and
// waitid system calls with their kernel-side forms.
#include <zorva/sched.h>
#include <zorva/task.h>
#include <zorva/cred.h>
#include <zorva/signal.h>
#include <zorva/pid.h>
#include <zorva/pid_namespace.h>
#include <zorva/ptrace.h>
#include <zorva/resource.h>
#include <zorva/user_namespace.h>
#include <zorva/kernel.h>
#include <zorva/errno.h>
#include <zorva/rwlock.h>
#include <zorva/spinlock.h>
#include <zorva/wait.h>
#include <zorva/uaccess.h>
#include <zorva/string.h>
#include <zorva/cputime.h>

namespace {

struct wait_options {
	enum pid_type type;
	int flags;
	struct pid *pid;
	struct waitid_info *info;
	int stat;
	struct rusage *rusage;
	struct wait_entry child_wait;
	int notask_error;
};

struct pid *task_pid_of_type(struct task_struct *task, enum pid_type type)
{
	if (type != PIDTYPE_PID)
		task = task->group_leader;
	return task->pid_links[type].pid;
}

bool eligible_pid(const struct wait_options *wo, struct task_struct *task)
{
	return wo->type == PIDTYPE_MAX || task_pid_of_type(task, wo->type) == wo->pid;
}

int eligible_child(const struct wait_options *wo, bool as_tracer, struct task_struct *task)
{
	if (!eligible_pid(wo, task))
		return 0;
	// Children that report with a signal other than SIGCHLD are "clone"
	// children: waited for only with WO_CLONE (or WO_ALL).
	if (as_tracer || (wo->flags & WO_ALL))
		return 1;
	if ((task->exit_signal != SIGCHLD) ^ !!(wo->flags & WO_CLONE))
		return 0;
	return 1;
}

bool traced_by_other_than_parent(const struct task_struct *task)
{
	return task->ptrace && task->trace_parent != task->parent_process;
}

// Reaps a zombie: its status, its statistics into the waiter's group, its
// release. Entered with tasklist_lock read-held; returns with it released
// when the result is non-zero.
int wait_reap_zombie(struct wait_options *wo, struct task_struct *task) __no_lock_analysis
{
	int status;
	int pid = task_pid_vnr(task);
	u32 uid = from_kuid_munged(current_user_ns(), task->real_cred->uid);

	if (!(wo->flags & WO_EXITED))
		return 0;

	if (unlikely(wo->flags & WO_NOWAIT)) {
		status = task->exit_code;
		task_struct_get(task);
		read_unlock(&tasklist_lock);
		if (wo->rusage)
			rusage_collect(task, RUSAGE_BOTH, wo->rusage);
		task_struct_put(task);
		goto out_info;
	}

	{
		int state = (traced_by_other_than_parent(task) && thread_group_leader(task)) ? EXIT_TRACE : EXIT_DEAD;
		// Two waiters never reap one child.
		if (__sync_val_compare_and_swap(&task->exit_state, EXIT_ZOMBIE, state) != EXIT_ZOMBIE)
			return 0;
		read_unlock(&tasklist_lock);

		if (state == EXIT_DEAD && thread_group_leader(task)) {
			struct signal_group *sig = task->signal;
			struct signal_group *psig = current->signal;
			u64 tgutime, tgstime;
			thread_group_cputime_adjusted(task, &tgutime, &tgstime);

			spin_lock_irq(&current->sighand->siglock);
			spin_lock(&psig->stats_lock);
			write_seqcount_begin(&psig->stats_seq);
			psig->cutime += tgutime + sig->cutime;
			psig->cstime += tgstime + sig->cstime;
			psig->cgtime += task_guest_time(task) + sig->dead_gtime + sig->cgtime;
			psig->cmin_flt += task->min_flt + sig->min_flt + sig->cmin_flt;
			psig->cmaj_flt += task->maj_flt + sig->maj_flt + sig->cmaj_flt;
			psig->cnvcsw += task->nr_voluntary_switches + sig->nvcsw + sig->cnvcsw;
			psig->cnivcsw += task->nr_involuntary_switches + sig->nivcsw + sig->cnivcsw;
			psig->cinblock += task->ioac.read_bytes / 512 + sig->inblock + sig->cinblock;
			psig->coublock += task->ioac.write_bytes / 512 + sig->oublock + sig->coublock;
			unsigned long maxrss = max(sig->maxrss, sig->cmaxrss);
			if (psig->cmaxrss < maxrss)
				psig->cmaxrss = maxrss;
			task_io_accounting_add(&psig->ioac, &task->ioac);
			task_io_accounting_add(&psig->ioac, &sig->ioac);
			write_seqcount_end(&psig->stats_seq);
			spin_unlock(&psig->stats_lock);
			spin_unlock_irq(&current->sighand->siglock);
		}

		if (wo->rusage)
			rusage_collect(task, RUSAGE_BOTH, wo->rusage);
		status = (task->signal->group_flags & SG_GROUP_EXIT) ? task->signal->group_exit_code : task->exit_code;
		wo->stat = status;

		if (state == EXIT_TRACE) {
			// The tracer reaped it first; the real parent sees it next.
			write_lock_irq(&tasklist_lock);
			ptrace_unlink(task);
			state = EXIT_ZOMBIE;
			if (parent_notify_exit(task, task->exit_signal))
				state = EXIT_DEAD;
			task->exit_state = state;
			write_unlock_irq(&tasklist_lock);
		}
		if (state == EXIT_DEAD)
			task_release(task);
	}

out_info:
	if (wo->info) {
		if ((status & 0x7f) == 0) {
			wo->info->cause = CLD_EXITED;
			wo->info->status = status >> 8;
		} else {
			wo->info->cause = (status & 0x80) ? CLD_DUMPED : CLD_KILLED;
			wo->info->status = status & 0x7f;
		}
		wo->info->pid = pid;
		wo->info->uid = uid;
	}
	return pid;
}

// A stopped child: its stop code (cleared unless WO_NOWAIT). Entered with
// tasklist_lock read-held; returns with it released when non-zero.
int wait_report_stopped(struct wait_options *wo, bool as_tracer, struct task_struct *task) __no_lock_analysis
{
	int *code_slot;
	int exit_code;

	if (!as_tracer && !(wo->flags & WO_STOPPED))
		return 0;

	if (as_tracer) {
		if (!(task->state & TASK_TRACED) || (task->jobctl & (1UL << 22)))
			return 0;
		code_slot = &task->exit_code;
	} else {
		if (!(task->signal->group_flags & SG_STOP_STOPPED))
			return 0;
		code_slot = &task->signal->group_exit_code;
	}

	exit_code = 0;
	spin_lock_irq(&task->sighand->siglock);
	if (*code_slot) {
		exit_code = *code_slot;
		if (!(wo->flags & WO_NOWAIT))
			*code_slot = 0;
	}
	u32 uid = from_kuid_munged(current_user_ns(), task->real_cred->uid);
	spin_unlock_irq(&task->sighand->siglock);
	if (!exit_code)
		return 0;

	task_struct_get(task);
	int pid = task_pid_vnr(task);
	read_unlock(&tasklist_lock);
	if (wo->rusage)
		rusage_collect(task, RUSAGE_BOTH, wo->rusage);
	if (!(wo->flags & WO_NOWAIT))
		wo->stat = (exit_code << 8) | 0x7f;
	if (wo->info) {
		wo->info->cause = as_tracer ? CLD_TRAPPED : CLD_STOPPED;
		wo->info->status = exit_code;
		wo->info->pid = pid;
		wo->info->uid = uid;
	}
	task_struct_put(task);
	return pid;
}

// A continued child. Same locking as the stopped report.
int wait_report_continued(struct wait_options *wo, struct task_struct *task) __no_lock_analysis
{
	if (!(wo->flags & WO_CONTINUED))
		return 0;
	if (!(task->signal->group_flags & SG_STOP_CONTINUED))
		return 0;

	spin_lock_irq(&task->sighand->siglock);
	if (!(task->signal->group_flags & SG_STOP_CONTINUED)) {
		spin_unlock_irq(&task->sighand->siglock);
		return 0;
	}
	if (!(wo->flags & WO_NOWAIT))
		task->signal->group_flags &= ~SG_STOP_CONTINUED;
	u32 uid = from_kuid_munged(current_user_ns(), task->real_cred->uid);
	spin_unlock_irq(&task->sighand->siglock);

	int pid = task_pid_vnr(task);
	task_struct_get(task);
	read_unlock(&tasklist_lock);
	if (wo->rusage)
		rusage_collect(task, RUSAGE_BOTH, wo->rusage);
	if (!wo->info) {
		wo->stat = 0xffff;
	} else {
		wo->info->cause = CLD_CONTINUED;
		wo->info->status = SIGCONT;
		wo->info->pid = pid;
		wo->info->uid = uid;
	}
	task_struct_put(task);
	return pid;
}

// One candidate: 0 to go on, else the final result (the lock released).
int wait_consider_child(struct wait_options *wo, bool as_tracer, struct task_struct *task) __no_lock_analysis
{
	int exit_state = READ_ONCE(task->exit_state);

	if (unlikely(exit_state == EXIT_DEAD))
		return 0;
	int ret = eligible_child(wo, as_tracer, task);
	if (!ret)
		return ret;

	if (unlikely(exit_state == EXIT_TRACE)) {
		// Its tracer reaps it first.
		if (!as_tracer)
			wo->notask_error = 0;
		return 0;
	}

	if (likely(!as_tracer) && unlikely(task->ptrace)) {
		// A natural parent whose own group traces the child behaves as
		// the tracer.
		if (task->trace_parent && task->trace_parent->signal == current->signal)
			as_tracer = true;
	}

	if (exit_state == EXIT_ZOMBIE) {
		if (!(thread_group_leader(task) && !thread_group_empty(task))) {
			if (as_tracer || !task->ptrace)
				return wait_reap_zombie(wo, task);
		}
		if (!as_tracer || (wo->flags & (WO_CONTINUED | WO_EXITED)))
			wo->notask_error = 0;
	} else {
		wo->notask_error = 0;
	}

	ret = wait_report_stopped(wo, as_tracer, task);
	if (ret)
		return ret;
	return wait_report_continued(wo, task);
}

int wait_scan_children(struct wait_options *wo, struct task_struct *tsk)
{
	struct task_struct *child;
	list_for_each_entry(child, &tsk->children, sibling) {
		int ret = wait_consider_child(wo, false, child);
		if (ret)
			return ret;
	}
	return 0;
}

int wait_scan_traced(struct wait_options *wo, struct task_struct *tsk)
{
	struct task_struct *child;
	list_for_each_entry(child, &tsk->ptraced, ptrace_entry) {
		int ret = wait_consider_child(wo, true, child);
		if (ret)
			return ret;
	}
	return 0;
}

// The wake filter: only a child that matches what is waited for wakes the
// waiter (and with WO_NOTHREAD only its own children).
int wait_child_wake_filter(struct wait_entry *entry, unsigned int mode, int sync, void *key)
{
	struct wait_options *wo = container_of(entry, struct wait_options, child_wait);
	auto *child = (struct task_struct *)key;

	if (!eligible_pid(wo, child))
		return 0;
	if ((wo->flags & WO_NOTHREAD) && entry->sleeper != child->parent_process)
		return 0;
	return default_wake_function(entry, mode, sync, key);
}

long wait_children(struct wait_options *wo) __no_lock_analysis
{
	long retval;

	wo->child_wait.flags = 0;
	wo->child_wait.sleeper = current;
	wo->child_wait.wake_fn = wait_child_wake_filter;
	INIT_LIST_HEAD(&wo->child_wait.link);
	add_wait_queue(&current->signal->wait_chldexit, &wo->child_wait);

	for (;;) {
		wo->notask_error = -ECHILD;
		if (wo->type < PIDTYPE_MAX && (!wo->pid || !pid_has_task(wo->pid, wo->type))) {
			retval = wo->notask_error;
			break;
		}

		set_current_state(TASK_INTERRUPTIBLE);
		read_lock(&tasklist_lock);
		struct task_struct *tsk = current;
		retval = 0;
		do {
			retval = wait_scan_children(wo, tsk);
			if (retval)
				goto end;
			retval = wait_scan_traced(wo, tsk);
			if (retval)
				goto end;
			if (wo->flags & WO_NOTHREAD)
				break;
			tsk = next_thread(tsk);
		} while (tsk != current);
		read_unlock(&tasklist_lock);

		retval = wo->notask_error;
		if (!retval && !(wo->flags & WO_NOHANG)) {
			retval = -ERESTARTSYS;
			if (!signal_pending(current)) {
				schedule();
				continue;
			}
		}
		break;
	}
end:
	__set_current_state(TASK_RUNNING);
	remove_wait_queue(&current->signal->wait_chldexit, &wo->child_wait);
	return retval;
}

// Resolves the identifier of a wait4/waitid target; -ESRCH style errors
// are the callers'.
long wait4_common(int upid, int *stat, int options, struct rusage *ru)
{
	struct wait_options wo = {};
	struct pid *pid = nullptr;
	enum pid_type type;

	if (options & ~(WO_NOHANG | WO_STOPPED | WO_CONTINUED | WO_NOTHREAD | WO_CLONE | WO_ALL))
		return -EINVAL;
	// The most negative id has no positive counterpart.
	if (upid == INT_MIN)
		return -ESRCH;

	if (upid == -1) {
		type = PIDTYPE_MAX;
	} else if (upid < 0) {
		type = PIDTYPE_PGID;
		pid = find_get_pid(-upid);
	} else if (upid == 0) {
		type = PIDTYPE_PGID;
		pid = get_task_pid(current, PIDTYPE_PGID);
	} else {
		type = PIDTYPE_PID;
		pid = find_get_pid(upid);
	}

	wo.type = type;
	wo.pid = pid;
	wo.flags = options | WO_EXITED;
	wo.info = nullptr;
	wo.rusage = ru;
	long ret = wait_children(&wo);
	put_pid(pid);
	if (ret > 0 && stat)
		*stat = wo.stat;
	return ret;
}

long waitid_common(int which, int upid, struct waitid_info *info, int options, struct rusage *ru)
{
	struct wait_options wo = {};
	struct pid *pid = nullptr;
	enum pid_type type;

	if (options & ~(WO_NOHANG | WO_NOWAIT | WO_EXITED | WO_STOPPED | WO_CONTINUED | WO_NOTHREAD | WO_CLONE |
	                WO_ALL))
		return -EINVAL;
	if (!(options & (WO_EXITED | WO_STOPPED | WO_CONTINUED)))
		return -EINVAL;

	switch (which) {
	case P_ALL:
		type = PIDTYPE_MAX;
		break;
	case P_PID:
		type = PIDTYPE_PID;
		if (upid <= 0)
			return -EINVAL;
		break;
	case P_PGID:
		type = PIDTYPE_PGID;
		if (upid <= 0)
			return -EINVAL;
		break;
	default:
		return -EINVAL;
	}
	if (type < PIDTYPE_MAX)
		pid = find_get_pid(upid);

	wo.type = type;
	wo.pid = pid;
	wo.flags = options;
	wo.info = info;
	wo.rusage = ru;
	long ret = wait_children(&wo);
	put_pid(pid);
	return ret;
}

} // namespace

extern "C" {

long wait4_kernel(int upid, int *stat_addr, int options, struct rusage *ru)
{
	return wait4_common(upid, stat_addr, options, ru);
}

long waitid_kernel(int which, int upid, struct waitid_info *info, int options, struct rusage *ru)
{
	return waitid_common(which, upid, info, options, ru);
}

long sys_wait4(int upid, int __user *stat_addr, int options, struct rusage __user *ru)
{
	struct rusage r;
	int stat;
	long ret = wait4_common(upid, &stat, options, ru ? &r : nullptr);
	if (ret > 0) {
		if (stat_addr && copy_to_user(stat_addr, &stat, sizeof(stat)))
			return -EFAULT;
		if (ru && copy_to_user(ru, &r, sizeof(r)))
			return -EFAULT;
	}
	return ret;
}

// The signal-information layout waitid writes.
struct waitid_record {
	int si_signo;
	int si_errno;
	int si_code;
	int pad;
	int si_pid;
	u32 si_uid;
	int si_status;
};

long sys_waitid(int which, int upid, void __user *infop, int options, struct rusage __user *ru)
{
	struct rusage r;
	struct waitid_info info = {};
	long err = waitid_common(which, upid, &info, options, ru ? &r : nullptr);
	int signo = 0;

	if (err > 0) {
		signo = SIGCHLD;
		err = 0;
		if (ru && copy_to_user(ru, &r, sizeof(r)))
			return -EFAULT;
	}
	if (!infop)
		return err;

	// The record is written in every case (zeros when nothing was ready).
	struct waitid_record rec = {signo, 0, info.cause, 0, info.pid, info.uid, info.status};
	if (copy_to_user(infop, &rec, sizeof(rec)))
		return -EFAULT;
	return err;
}

}
