// Placeholders for services this file's owner provides once it is built.
#include <zorva/pending.h>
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

}

extern "C" void synchronize_rcu(void)
{
	TALVEK_PENDING();
}
