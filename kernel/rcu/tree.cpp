// Placeholders for services this file's owner provides once it is built.
#include <zorva/pending.h>
#include <zorva/rcupdate.h>
#include <zorva/start.h>

extern "C" {

void rcu_boot_setup(void)
{
	TALVEK_PENDING();
}

void rcu_nocb_setup(void)
{
	TALVEK_PENDING();
}

void rcu_note_scheduler_starting(void)
{
	TALVEK_PENDING();
}

// Until grace periods exist nothing deferred runs: what is queued here is
// never freed.
void call_rcu(struct rcu_head *head, rcu_callback_t func)
{
	TALVEK_PENDING();
}

void call_rcu_sched(struct rcu_head *head, rcu_callback_t func)
{
	TALVEK_PENDING();
}

// Nothing queued ever runs until grace periods exist: there is nothing to
// wait for.
void rcu_barrier(void)
{
	TALVEK_PENDING();
}

// Without grace periods there is no idle state to leave or quiescent state
// to report.
void rcu_irq_enter(void)
{
	TALVEK_PENDING_QUIET();
}

void rcu_irq_exit(void)
{
	TALVEK_PENDING_QUIET();
}

void rcu_bh_qs(void)
{
	TALVEK_PENDING_QUIET();
}

}

extern "C" void synchronize_rcu(void)
{
	TALVEK_PENDING();
}

extern "C" {

// Nothing queued ever runs until grace periods exist: nothing to wait for.
void rcu_barrier_sched(void)
{
	TALVEK_PENDING();
}

void rcu_boot_end(void)
{
	TALVEK_PENDING();
}

// No callbacks are ever queued until RCU exists: nothing to check.
void rcu_tick_check(int user)
{
	TALVEK_PENDING();
}

int rcu_cpu_needs_tick(u64 basemono, u64 *next_event)
{
	TALVEK_PENDING();
	*next_event = ~0ULL >> 1;
	return 0;
}

}

// Until the tree RCU exists there is no per-CPU state to start, stop or
// move when CPUs come and go.
extern "C" void rcu_cpu_starting(unsigned int cpu)
{
	TALVEK_PENDING_QUIET();
}

extern "C" void rcu_report_dead(unsigned int cpu)
{
	TALVEK_PENDING_QUIET();
}

extern "C" void rcutree_migrate_callbacks(int cpu)
{
	TALVEK_PENDING();
}
