// What the RT mutex core and its debugging part share: the tree queries,
// the chain-walk modes and the debug bookkeeping of waiters and deadlocks.
#pragma once

#include <zorva/rtmutex.h>

// How far a chain walk goes: only as long as priorities change, or the
// whole chain (looking for deadlocks).
enum class rt_chainwalk { min, full };

static inline bool rt_mutex_has_waiters(const struct rt_mutex *lock)
{
	return !RB_EMPTY_ROOT(&lock->waiters.root);
}

static inline struct rt_mutex_waiter *rt_mutex_top_waiter(struct rt_mutex *lock)
{
	struct rb_tree_node *leftmost = rb_first_cached(&lock->waiters);
	return leftmost ? rb_entry(leftmost, struct rt_mutex_waiter, tree_entry) : nullptr;
}

// With wait_lock held: clears the waiters bit when the tree is empty.
void rt_mutex_fixup_waiters(struct rt_mutex *lock);

// The steps the futex-side operations share with the lock (rtmutex.cpp).
// One attempt without a validator record: 1 when taken.
int rt_mutex_slow_trylock(struct rt_mutex *lock);
// The release steps of rt_mutex_unlock without the validator record.
void rt_mutex_slow_unlock(struct rt_mutex *lock);
// With wait_lock held: the take attempt, the blocking step (wait_lock
// dropped around a chain walk), the removal of a waiter that gives up, the
// sleep loop, and the owner word's store.
bool rt_mutex_try_to_take(struct rt_mutex *lock, struct task_struct *task, struct rt_mutex_waiter *waiter);
int rt_mutex_block(struct rt_mutex *lock, struct rt_mutex_waiter *waiter, struct task_struct *task,
                   enum rt_chainwalk chwalk);
void rt_mutex_remove_waiter(struct rt_mutex *lock, struct rt_mutex_waiter *waiter);
int rt_mutex_wait(struct rt_mutex *lock, long state, struct hrtimer_wake_record *timeout,
                  struct rt_mutex_waiter *waiter);
void rt_mutex_set_owner(struct rt_mutex *lock, struct task_struct *owner);

// A new waiter is filled with this byte, a freed one with the other.
#define RT_MUTEX_DEBUG_INIT 0x11
#define RT_MUTEX_DEBUG_FREE 0x22

void rt_mutex_debug_init_waiter(struct rt_mutex_waiter *waiter);
void rt_mutex_debug_free_waiter(struct rt_mutex_waiter *waiter);
// A chain walk found a deadlock at `lock`: record, for the report, the
// task the starting waiter's lock is owned by.
void rt_mutex_debug_deadlock(enum rt_chainwalk chwalk, struct rt_mutex_waiter *act_waiter,
                             struct rt_mutex *lock);
// The task blocks on a lock it owns itself.
void rt_mutex_debug_self_deadlock(enum rt_chainwalk chwalk, struct rt_mutex_waiter *waiter,
                                  struct rt_mutex *lock, struct task_struct *task);
// Prints the recorded deadlock (once: it switches lock debugging off).
void rt_mutex_debug_print_deadlock(struct rt_mutex_waiter *waiter);
