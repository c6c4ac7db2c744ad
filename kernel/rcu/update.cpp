// Placeholders for services this file's owner provides once it is built.
#include <zorva/pending.h>
#include <zorva/start.h>
#include <zorva/rcupdate.h>

extern "C" {

void rcu_read_lock(void)
{
	TALVEK_PENDING();
}

void rcu_read_unlock(void)
{
	TALVEK_PENDING();
}

}

extern "C" void synchronize_sched(void)
{
	TALVEK_PENDING();
}

extern "C" {

// Until grace periods exist there is nothing to report.
void rcu_note_context_switch(bool preempt)
{
	TALVEK_PENDING_QUIET();
}

void rcu_idle_begin(void)
{
	TALVEK_PENDING_QUIET();
}

void rcu_idle_end(void)
{
	TALVEK_PENDING_QUIET();
}

}

#include <zorva/sched.h>

extern "C" {

// An RCU-sched read section is a region with preemption disabled; that much
// holds already. TALVEK_PENDING: the section's lock-validator map and its
// RCU usage checks come with RCU.
void rcu_read_lock_sched(void)
{
	preempt_disable();
	TALVEK_PENDING_QUIET();
}

void rcu_read_unlock_sched(void)
{
	TALVEK_PENDING_QUIET();
	preempt_enable();
}

}
