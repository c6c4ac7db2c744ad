// Placeholders for the reader/writer switch until grace periods exist.
// Without them no switch can be proven complete, so the readers are never
// let onto the fast path: the record is never idle, and writers have no
// grace period to wait for. That is always correct, only slower.
#include <zorva/pending.h>
#include <zorva/rcu_sync.h>

extern "C" {

void rcu_sync_setup(struct rcu_sync *rs, enum rcu_sync_type type)
{
	TALVEK_PENDING();
	rs->gp_state = 0;
	rs->gp_count = 0;
	init_waitqueue_head(&rs->gp_wait);
	rs->cb_state = 0;
	rs->cb_head.next = nullptr;
	rs->cb_head.func = nullptr;
	rs->gp_type = type;
}

void rcu_sync_enter_passed(struct rcu_sync *rs)
{
	TALVEK_PENDING();
}

void rcu_sync_writer_enter(struct rcu_sync *rs)
{
	TALVEK_PENDING();
}

void rcu_sync_writer_exit(struct rcu_sync *rs)
{
	TALVEK_PENDING();
}

void rcu_sync_teardown(struct rcu_sync *rs)
{
	TALVEK_PENDING();
}

// Never idle: every reader takes the slow path, which a writer sees.
bool rcu_sync_is_idle(struct rcu_sync *rs)
{
	TALVEK_PENDING();
	return false;
}

}
