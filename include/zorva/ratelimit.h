// Rate limiting: at most a burst of events per interval; the rest are
// counted as suppressed.
#pragma once

#include <zorva/types.h>
#include <zorva/compiler.h>
#include <zorva/config.h>
#include <zorva/spinlock.h>

#define DEFAULT_RATELIMIT_INTERVAL (5 * CONFIG_HZ)
#define DEFAULT_RATELIMIT_BURST 10

struct ratelimit_state {
	raw_spinlock_t lock;
	int interval;     // jiffies; 0 disables limiting
	int burst;        // events allowed per interval
	int printed;      // events let through in the current interval
	int missed;       // events suppressed since the last report
	unsigned long begin;
	unsigned long flags;
};

#define RATELIMIT_STATE_INIT(name, interval_init, burst_init) \
	{__RAW_SPIN_LOCK_UNLOCKED(name.lock), (interval_init), (burst_init), 0, 0, 0, 0}

#define DEFINE_RATELIMIT_STATE(name, interval_init, burst_init) \
	struct ratelimit_state name = RATELIMIT_STATE_INIT(name, interval_init, burst_init)

__BEGIN_C
// 1 when the caller may go ahead, 0 when the event is suppressed.
int ___ratelimit(struct ratelimit_state *rs, const char *func);
__END_C

#define __ratelimit(state) ___ratelimit(state, __func__)
