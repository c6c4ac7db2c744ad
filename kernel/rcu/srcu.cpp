// Placeholders for services this file's owner provides once it is built.
// Like the RCU read sections and grace periods, the SRCU ones wait for
// nothing until RCU exists: the domain has no state to set up yet.
#include <zorva/pending.h>
#include <zorva/srcu.h>

extern "C" {

int init_srcu_struct(struct srcu_struct *sp)
{
	TALVEK_PENDING();
	sp->completed = 0;
	return 0;
}

int srcu_read_lock(struct srcu_struct *sp)
{
	TALVEK_PENDING();
	return 0;
}

void srcu_read_unlock(struct srcu_struct *sp, int idx)
{
	TALVEK_PENDING();
}

void synchronize_srcu(struct srcu_struct *sp)
{
	TALVEK_PENDING();
}

}
