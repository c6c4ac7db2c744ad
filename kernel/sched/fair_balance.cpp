// Placeholders for the fair class's placement and balancing across CPUs:
// wake-up and fork placement, new-idle balancing, the periodic balance
// trigger and the CPU load history. Until they exist a fair task stays on
// the CPU it was on.
#include "fair.h"
#include <zorva/pending.h>

extern "C" {

// Without placement a task wakes where it last ran.
int fair_select_task_rq(struct task_struct *p, int prev_cpu, int sd_flag, int wake_flags)
{
	TALVEK_PENDING();
	return prev_cpu;
}

// Number of tasks pulled from other CPUs (none), or negative when a higher
// class gained a task meanwhile.
int fair_idle_balance(struct rq *rq, struct rq_lock_cookie *rf)
{
	TALVEK_PENDING();
	return 0;
}

void fair_trigger_load_balance(struct rq *rq)
{
	TALVEK_PENDING();
}

void cfs_cpu_load_active(struct rq *rq)
{
	TALVEK_PENDING();
}

}

extern "C" {

// The balancing softirq's handler and the tickless balancer's state.
void fair_boot_setup(void)
{
	TALVEK_PENDING();
}

}

extern "C" {

// The CPU load history and the tickless balancer come with the balancer:
// nothing records a CPU's tickless periods yet.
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

}
