// What the mutex core and the wound-wait rules share inside the locking
// code: the owner word's parts, the waiter poison bytes, the common lock
// and unlock paths and the wound-wait steps those paths call.
#pragma once

#include <zorva/mutex.h>
#include <zorva/ww_mutex.h>

// A waiter is filled with these while it is set up and after it is freed.
#define MUTEX_DEBUG_INIT 0x11
#define MUTEX_DEBUG_FREE 0x22

static inline unsigned long mutex_owner_word(const struct mutex *lock)
{
	return (unsigned long)__atomic_load_n(&lock->owner, __ATOMIC_RELAXED);
}
static inline struct task_struct *__owner_task(unsigned long owner)
{
	return (struct task_struct *)(owner & ~MUTEX_FLAGS);
}
static inline unsigned long __owner_flags(unsigned long owner) { return owner & MUTEX_FLAGS; }

int mutex_lock_common(struct mutex *lock, long state, unsigned int subclass, struct lockdep_map *nest_lock,
                      unsigned long ip, struct ww_context *ww_ctx);
void mutex_unlock_common(struct mutex *lock, unsigned long ip);

// Wound-wait steps of the common path (ww_mutex.cpp); the lock is the base
// of a ww_mutex and wait_lock is held unless said otherwise.
// Whether a spinner may go on spinning on the owner (no lock held).
bool ww_mutex_may_spin(struct mutex *lock, struct ww_context *ww_ctx, struct mutex_waiter *waiter);
// Queues the waiter in stamp order; -EDEADLK when the context must back off.
int ww_mutex_add_waiter(struct mutex_waiter *waiter, struct mutex *lock, struct ww_context *ww_ctx);
// While waiting: -EDEADLK when an older context holds or waits for the lock.
int ww_mutex_check_stamp(struct mutex *lock, struct mutex_waiter *waiter, struct ww_context *ww_ctx);
// Wakes the first context waiter that must back off from the new holder.
void ww_mutex_wakeup_for_backoff(struct mutex *lock, struct ww_context *ww_ctx);
// The holder's bookkeeping: without wait_lock (then waking the waiters that
// must back off), and with it.
void ww_mutex_set_context_fastpath(struct ww_mutex *ww, struct ww_context *ww_ctx);
void ww_mutex_set_context_slowpath(struct ww_mutex *ww, struct ww_context *ww_ctx);
