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
