// Placeholders for services this file's owner provides once it is built.
#include <zorva/pending.h>
#include <zorva/sched.h>
#include <asm/irqflags.h>
#include <asm/sysreg.h>
#include <zorva/start.h>
#include <zorva/cpumask.h>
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

// Until the scheduler exists there is no other task to run: a sleeper
// waits for the next interrupt (its wake-up, a timer, the tick) and returns
// as after a wake-up; callers test their condition again.
void schedule(void)
{
	TALVEK_PENDING();
	if (READ_ONCE(current->state) != TASK_RUNNING && !arch_irqs_disabled())
		wfi();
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

// The tick's calls into the scheduler, until the scheduler's tick, load
// average, CPU-time accounting and balancing exist.
extern "C" {

void sched_tick(void)
{
	TALVEK_PENDING();
}

// Every CPU is idle while nothing is scheduled: the calling CPU.
int sched_nohz_timer_target(void)
{
	TALVEK_PENDING();
	return (int)smp_processor_id();
}

void sched_wake_nohz_cpu(int cpu)
{
	TALVEK_PENDING();
}

void cputime_tick_sample(struct task_struct *p, int user_tick)
{
	TALVEK_PENDING();
}

void cputime_charge_idle_ticks(unsigned long ticks)
{
	TALVEK_PENDING();
}

void sched_loadavg_update(unsigned long ticks)
{
	TALVEK_PENDING();
}

void sched_loadavg_nohz_enter(void)
{
	TALVEK_PENDING();
}

void sched_loadavg_nohz_exit(void)
{
	TALVEK_PENDING();
}

void cfs_cpu_load_nohz_start(void)
{
	TALVEK_PENDING();
}

void cfs_cpu_load_nohz_stop(void)
{
	TALVEK_PENDING();
}

void cfs_nohz_enter_idle(int cpu)
{
	TALVEK_PENDING();
}

// Without a scheduler tick to keep, a busy tickless CPU may not defer it.
u64 sched_tick_max_deferment(void)
{
	TALVEK_PENDING();
	return 0;
}

int sched_cpu_iowait_count(int cpu)
{
	TALVEK_PENDING();
	return 0;
}

}
