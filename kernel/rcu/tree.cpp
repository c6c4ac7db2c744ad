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

// Nothing queued ever runs until grace periods exist: there is nothing to
// wait for.
void rcu_barrier(void)
{
	TALVEK_PENDING();
}

}

extern "C" void synchronize_rcu(void)
{
	TALVEK_PENDING();
}
