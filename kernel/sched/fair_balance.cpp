// Placeholders for the fair class's placement and balancing across CPUs:
// wake-up and fork placement, new-idle balancing, the periodic balance
// trigger, the CPU load history and the tickless idle balancer. Until they
// exist a fair task stays on the CPU it was on.
#include "fair.h"
#include <zorva/pending.h>
#include <zorva/interrupt.h>

extern "C" {

// Without placement a task wakes where it last ran.
int fair_select_task_rq(struct task_struct *p, int prev_cpu, int sd_flag, int wake_flags)
{
	TALVEK_PENDING();
	return prev_cpu;
}

// Number of tasks pulled from other CPUs (none), or negative when a higher
// class gained a task meanwhile.
int cfs_newidle_balance(struct rq *rq, struct rq_lock_cookie *rf)
{
	TALVEK_PENDING();
	return 0;
}

void cfs_trigger_load_balance(struct rq *rq)
{
	TALVEK_PENDING();
}

void cfs_cpu_load_active(struct rq *rq)
{
	TALVEK_PENDING();
}

// The load history is not kept yet: tickless entry and exit have nothing
// to catch up.
void cfs_cpu_load_nohz_start(void)
{
	TALVEK_PENDING();
}

void cfs_cpu_load_nohz_stop(void)
{
	TALVEK_PENDING();
}

// No tickless balancer lists idle CPUs yet.
void cfs_nohz_enter_idle(int cpu)
{
	TALVEK_PENDING();
}

}

extern "C" {

// Nothing to balance with one CPU and no domains.
void cfs_run_rebalance(struct softirq_action *action)
{
	TALVEK_PENDING();
}

// The balancing softirq's handler; the tickless balancer's state comes with
// the balancer.
void fair_boot_setup(void)
{
	softirq_set_handler(SCHED_SOFTIRQ, cfs_run_rebalance);
}

}
