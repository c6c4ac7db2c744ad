// Placeholders for services this file's owner provides once it is built.
#include <zorva/pending.h>
#include <zorva/start.h>
#include <zorva/sched.h>

extern "C" {

void signals_boot_setup(void)
{
	TALVEK_PENDING();
}

int signal_pending(struct task_struct *task)
{
	TALVEK_PENDING();
	return 0;
}

int fatal_signal_pending(struct task_struct *task)
{
	TALVEK_PENDING();
	return 0;
}

}

#include <zorva/signal.h>
#include <zorva/errno.h>

extern "C" {

// No task has a signal-handler table to queue on yet.
int signal_force_info(int sig, struct siginfo *info, struct task_struct *task)
{
	TALVEK_PENDING();
	return -ESRCH;
}

void force_sig(int sig, struct task_struct *task)
{
	TALVEK_PENDING();
}

// No task has signal handlers yet.
bool signal_unhandled(struct task_struct *task, int sig)
{
	TALVEK_PENDING();
	return true;
}

// Sends `sig` to the process behind `pid`; `priv` marks a kernel sender.
int kill_pid(struct pid *pid, int sig, int priv)
{
	TALVEK_PENDING();
	return -3;
}
}

#include <zorva/task.h>
#include <zorva/spinlock.h>
#include <zorva/bug.h>
#include <zorva/irqflags.h>

extern "C" {

// Until the signal engine exists there is no queued signal to send: the
// target hears nothing.
int signal_send_kernel(int sig, struct task_struct *task, bool group)
{
	TALVEK_PENDING();
	return -ESRCH;
}

int signal_send_locked(int sig, struct task_struct *task, bool group)
{
	TALVEK_PENDING();
	return -ESRCH;
}

// No group signals are pending to hand on until the signal engine exists.
void signal_thread_exiting(struct task_struct *task)
{
	TALVEK_PENDING();
}

// No thread can be sent SIGKILL until the signal engine exists; none is
// counted as killed.
int signal_kill_other_threads(struct task_struct *task)
{
	TALVEK_PENDING();
	return 0;
}

// No signal is ever queued until the signal engine exists: the sets hold
// only bits.
void pending_set_flush(struct pending_set *pending)
{
	TALVEK_PENDING();
	sigset_clear(&pending->set);
}

struct sighand_table *lock_task_sighand(struct task_struct *task, unsigned long *flags) __no_lock_analysis
{
	struct sighand_table *sighand;

	for (;;) {
		local_irq_save(*flags);
		rcu_read_lock();
		sighand = READ_ONCE(task->sighand);
		if (unlikely(!sighand)) {
			rcu_read_unlock();
			local_irq_restore(*flags);
			break;
		}
		// The table is freed only after a grace period, and its lock
		// survives reuse: recheck that it is still the task's.
		spin_lock(&sighand->siglock);
		if (likely(sighand == task->sighand)) {
			rcu_read_unlock();
			break;
		}
		spin_unlock(&sighand->siglock);
		rcu_read_unlock();
		local_irq_restore(*flags);
	}
	return sighand;
}

void unlock_task_sighand(struct task_struct *task, unsigned long *flags) __no_lock_analysis
{
	spin_unlock_irqrestore(&task->sighand->siglock, *flags);
}

// The notification a parent gets when its child exits: SIGCHLD unless the
// parent ignores it (then the child is reaped at once), and a wake-up of
// its waiters in every case.
bool parent_notify_exit(struct task_struct *task, int sig)
{
	BUG_ON(sig == -1);
	BUG_ON(task->state & (TASK_STOPPED | TASK_TRACED));
	BUG_ON(!task->ptrace && (task->group_leader != task || !thread_group_empty(task)));

	struct task_struct *parent = task->trace_parent;
	// A parent that ran a new program since the fork gets SIGCHLD only.
	if (sig != SIGCHLD && task->parent_exec_id != READ_ONCE(parent->self_exec_id))
		sig = SIGCHLD;

	bool autoreap = false;
	struct sighand_table *psig = parent->sighand;
	unsigned long flags;
	spin_lock_irqsave(&psig->siglock, flags);
	const struct sigaction_record *action = &psig->action[SIGCHLD - 1];
	if (!task->ptrace && sig == SIGCHLD && (action->handler == SIG_IGN || (action->sa_flags & SA_NOCLDWAIT))) {
		autoreap = true;
		if (action->handler == SIG_IGN)
			sig = 0;
	}
	if (sig > 0 && sig <= _NSIG)
		signal_send_locked(sig, parent, true);
	parent_wake_waiters(task, parent);
	spin_unlock_irqrestore(&psig->siglock, flags);
	return autoreap;
}

}
