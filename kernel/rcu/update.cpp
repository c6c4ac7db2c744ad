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
