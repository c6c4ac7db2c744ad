// Placeholders for services this file's owner provides once it is built.
#include <zorva/pending.h>
#include <zorva/sched.h>
#include <zorva/start.h>
#include <zorva/errno.h>

extern "C" {

void sched_boot_setup(void)
{
	TALVEK_PENDING();
}

int set_cpus_allowed_ptr(struct task_struct *task, const struct cpumask *mask)
{
	TALVEK_PENDING();
	return 0;
}

void schedule_preempt_off(void)
{
	TALVEK_PENDING();
}

void schedule(void)
{
	TALVEK_PENDING();
}

// Until the scheduler's classes exist there is no weight to change.
void set_user_nice(struct task_struct *task, long nice)
{
	TALVEK_PENDING();
}

// Until the scheduler exists nothing sleeps: the whole timeout is left.
long io_schedule_timeout(long timeout)
{
	TALVEK_PENDING();
	return timeout;
}

int wake_up_process(struct task_struct *task)
{
	TALVEK_PENDING();
	return 0;
}

// There is no policy to set without the scheduler's classes.
int sched_setscheduler_nocheck(struct task_struct *task, int policy, const struct sched_param *param)
{
	TALVEK_PENDING();
	return -ENOSYS;
}

// Nothing is ever asked to reschedule from another CPU yet.
void scheduler_ipi(void)
{
	TALVEK_PENDING();
}

int _cond_resched(void)
{
	TALVEK_PENDING();
	return 0;
}

}

extern "C" {

void sched_tail_after_fork(struct task_struct *prev)
{
	TALVEK_PENDING();
}

bool addr_in_sched_text(unsigned long addr)
{
	TALVEK_PENDING();
	return false;
}

}

extern "C" void ___might_sleep(const char *file, int line, int preempt_offset)
{
	TALVEK_PENDING();
}
