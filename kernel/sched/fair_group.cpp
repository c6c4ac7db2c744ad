// The fair class's task-group hooks: group weights and bandwidth quotas.
// Only the root group exists until control groups do; it has no group entity
// and no quota, so its queues never reach these.
#include "fair.h"
#include <zorva/pending.h>

extern "C" {

void cfs_group_shares_update_slow(struct cfs_rq *cfs_rq)
{
	TALVEK_PENDING();
}

void cfs_charge_runtime(struct cfs_rq *cfs_rq, u64 delta)
{
	TALVEK_PENDING();
}

// Whether the queue was throttled for lack of runtime.
bool cfs_check_throttle(struct cfs_rq *cfs_rq)
{
	TALVEK_PENDING();
	return false;
}

void cfs_return_surplus_runtime(struct cfs_rq *cfs_rq)
{
	TALVEK_PENDING();
}

}
