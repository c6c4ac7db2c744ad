// Rate limiting of repeated messages.
#pragma once

#include <zorva/types.h>
#include <zorva/compiler.h>
#include <zorva/config.h>
#include <zorva/spinlock.h>

// The usual limit: 10 events per 5 seconds.
#define DEFAULT_RATELIMIT_INTERVAL (5 * CONFIG_HZ)
#define DEFAULT_RATELIMIT_BURST 10

// flags: report the suppressed events only when the state is released.
#define RATELIMIT_MSG_ON_RELEASE 1UL

// At most `burst` calls per `interval` jiffies pass; suppressed calls are
// counted in `missed` and reported when the interval closes.
struct ratelimit_state {
	raw_spinlock_t lock;
	int interval;
	int burst;
	int printed;
	int missed;
	unsigned long begin;
	unsigned long flags;
};

#define RATELIMIT_STATE_INIT(name, interval_init, burst_init) \
	{__RAW_SPIN_LOCK_UNLOCKED((name).lock), (interval_init), (burst_init), 0, 0, 0, 0}
#define DEFINE_RATELIMIT_STATE(name, interval_init, burst_init) \
	struct ratelimit_state name = RATELIMIT_STATE_INIT(name, interval_init, burst_init)

__BEGIN_C
// True while the state's interval still allows a call.
int ___ratelimit(struct ratelimit_state *rs, const char *func);
__END_C

#define __ratelimit(state) ___ratelimit(state, __func__)

#include <zorva/printk.h>
// A printk that passes the usual limit per call site.
#define printk_ratelimited(fmt, ...)                                                               \
	({                                                                                             \
		static DEFINE_RATELIMIT_STATE(__rs, DEFAULT_RATELIMIT_INTERVAL, DEFAULT_RATELIMIT_BURST); \
		if (__ratelimit(&__rs))                                                                    \
			printk(fmt, ##__VA_ARGS__);                                                            \
	})
#define pr_err_ratelimited(fmt, ...) printk_ratelimited(KERN_ERR pr_fmt(fmt), ##__VA_ARGS__)
#define pr_warn_ratelimited(fmt, ...) printk_ratelimited(KERN_WARNING pr_fmt(fmt), ##__VA_ARGS__)
