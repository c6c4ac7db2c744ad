// Dynamic queue limits: how much data a transmit queue may hold in flight,
// adjusted at every completion so that the queue neither runs dry (the limit
// grows) nor holds more than it needs (the limit shrinks by the slack seen
// over a hold time).
//
// One queueing context and one completion context share a limit; each
// writes only its own fields, which sit on separate cache lines. All
// counters wrap; they are compared by signed difference.
#pragma once

#include <zorva/types.h>
#include <zorva/compiler.h>

#define DQL_CACHE_LINE 64

struct dql {
	// Queueing side.
	unsigned int num_queued;   // total ever queued
	unsigned int adj_limit;    // limit + num_completed
	unsigned int last_obj_cnt; // count of the last queueing operation

	// Completion side.
	alignas(DQL_CACHE_LINE) unsigned int limit;
	unsigned int num_completed;    // total ever completed
	unsigned int prev_ovlimit;     // over-limit amount at the previous completion
	unsigned int prev_num_queued;  // total queued at the previous completion
	unsigned int prev_last_obj_cnt; // last count at the previous completion
	unsigned int lowest_slack;     // lowest slack seen in this hold period
	unsigned long slack_start_time; // start of the slack measurement (jiffies)

	// Configuration.
	unsigned int max_limit;
	unsigned int min_limit;
	unsigned int slack_hold_time; // jiffies
};

// Half the 32-bit range minus the largest single object.
#define DQL_MAX_OBJECT (0x0fffffff)
#define DQL_MAX_LIMIT ((0x7fffffff) - DQL_MAX_OBJECT)

__BEGIN_C
int dql_init(struct dql *dql, unsigned int hold_time);
void dql_reset(struct dql *dql);
void dql_completed(struct dql *dql, unsigned int count);
__END_C

// Queueing side: records `count` more queued bytes or objects.
static inline void dql_queued(struct dql *dql, unsigned int count)
{
	dql->last_obj_cnt = count;
	// The completion side reads num_queued without a lock.
	__atomic_thread_fence(__ATOMIC_RELEASE);
	dql->num_queued += count;
}

// How much more the queue may accept (negative when over the limit).
static inline int dql_avail(const struct dql *dql)
{
	return (int)(READ_ONCE(dql->adj_limit) - READ_ONCE(dql->num_queued));
}
