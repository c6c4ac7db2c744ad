// Priority-inheriting mutexes: waiters queue by scheduling priority, and
// the owner runs at the priority of its highest waiter. Blocking walks the
// chain of owners that are blocked on further RT mutexes, re-sorting and
// boosting each one, and finds deadlocks on the way. Every operation takes
// the lock's wait_lock (there is no lock-free fast path in this build).
#pragma once

#include <zorva/types.h>
#include <zorva/compiler.h>
#include <zorva/rbtree.h>
#include <zorva/lockdep.h>
#include <zorva/spinlock_types.h>

struct task_struct;
struct pid;
struct hrtimer_wake_record;

struct rt_mutex {
	raw_spinlock_t wait_lock;		// interrupts off while held
	struct rb_tree_root_cached waiters;	// by priority, top waiter leftmost
	struct task_struct *owner;		// bit 0: RT_MUTEX_HAS_WAITERS
	int save_state;
	// Reports name the lock, or where it was defined.
	const char *name;
	const char *file;
	int line;
	void *magic;
	struct lockdep_map dep_map;
};

// In `owner`: waiters exist, every change goes through wait_lock.
#define RT_MUTEX_HAS_WAITERS 1UL

// On the waiter's stack.
struct rt_mutex_waiter {
	struct rb_tree_node tree_entry;		// in the lock's waiters
	struct rb_tree_node pi_tree_entry;	// in the owner's pi_waiters
	struct task_struct *task;
	struct rt_mutex *lock;
	unsigned long ip;
	// A deadlock found by a chain walk, for the report: the task the
	// chain ended at and the lock it is blocked on.
	struct pid *deadlock_task_pid;
	struct rt_mutex *deadlock_lock;
	int prio;				// the task's priority when queued
	u64 deadline;				// its deadline (deadline tasks)
};

#define __RT_MUTEX_INITIALIZER(mutexname)                                              \
	{                                                                                  \
		.wait_lock = __RAW_SPIN_LOCK_UNLOCKED(mutexname.wait_lock),                    \
		.waiters = RB_ROOT_CACHED, .owner = nullptr, .save_state = 0,                  \
		.name = #mutexname, .file = __FILE__, .line = __LINE__, .magic = nullptr,      \
		.dep_map = STATIC_LOCKDEP_MAP_INIT(#mutexname, nullptr)                        \
	}
#define DEFINE_RT_MUTEX(mutexname) struct rt_mutex mutexname = __RT_MUTEX_INITIALIZER(mutexname)

__BEGIN_C
// The most steps one chain walk may take (default 1024).
extern int max_lock_depth;

void __rt_mutex_init(struct rt_mutex *lock, const char *name, struct lockdep_class_key *key);
// Warns when the lock is still held.
void rt_mutex_destroy(struct rt_mutex *lock);
void rt_mutex_lock(struct rt_mutex *lock);
// 0, or -EINTR when a signal ended the wait.
int rt_mutex_lock_interruptible(struct rt_mutex *lock);
// 0, -EINTR, or -ETIMEDOUT once the sleeper's absolute expiry passed
// (timeout null: no time limit).
int rt_mutex_timed_lock(struct rt_mutex *lock, struct hrtimer_wake_record *timeout);
// 1 when the lock was taken; 0 when it is owned, when a higher waiter is
// queued, or from interrupt context.
int rt_mutex_trylock(struct rt_mutex *lock);
void rt_mutex_unlock(struct rt_mutex *lock);
// The task's priority changed: the boosts along the chain of locks it is
// blocked on follow (its pi_lock is not held).
void rt_mutex_adjust_pi(struct task_struct *task);
// A task record is freed: it must own no waiters and wait on no lock.
void rt_mutex_debug_check_task_free(struct task_struct *task);
// A new task (a copy of its parent) owns no RT mutex and waits on none.
void rt_mutex_init_task(struct task_struct *task);

// ---- On behalf of the priority-inheriting futexes ----
// A waiter record before its first use.
void rt_mutex_init_waiter(struct rt_mutex_waiter *waiter);
// One take attempt for the current task (no validator record): 1 or 0.
int rt_mutex_futex_trylock(struct rt_mutex *lock);
// The current task's release (no validator record); the top waiter is
// woken.
void rt_mutex_futex_release(struct rt_mutex *lock);
// The lock starts out owned by `proxy_owner`.
void rt_mutex_init_proxy_locked(struct rt_mutex *lock, struct task_struct *proxy_owner);
// The proxy owner lets go without waking anyone (the waiters bit stays).
void rt_mutex_proxy_release(struct rt_mutex *lock, struct task_struct *proxy_owner);
// Takes the lock for `task`, or queues `waiter` for it with a full chain
// walk: 1 when taken, 0 when queued, -EDEADLK on a deadlock (no waiter
// left queued).
int rt_mutex_start_proxy_lock(struct rt_mutex *lock, struct rt_mutex_waiter *waiter,
                              struct task_struct *task);
// The queued task waits (interruptibly, until the optional timer runs
// out): 0 once it owns the lock, -EINTR or -ETIMEDOUT.
int rt_mutex_wait_proxy_lock(struct rt_mutex *lock, struct hrtimer_wake_record *timeout,
                             struct rt_mutex_waiter *waiter);
// After a failed wait: takes the lock if it can, else dequeues the waiter;
// true when the waiter was dequeued (the task does not own the lock).
bool rt_mutex_cleanup_proxy_lock(struct rt_mutex *lock, struct rt_mutex_waiter *waiter);
// The task that would get the lock next (the top waiter's), or null.
struct task_struct *rt_mutex_next_owner(struct rt_mutex *lock);
__END_C

#define rt_mutex_init(mutex)                                                           \
	do {                                                                               \
		static struct lockdep_class_key __key;                                         \
		__rt_mutex_init((mutex), #mutex, &__key);                                      \
	} while (0)

static inline struct task_struct *rt_mutex_owner(const struct rt_mutex *lock)
{
	return (struct task_struct *)((unsigned long)READ_ONCE(lock->owner) & ~RT_MUTEX_HAS_WAITERS);
}

static inline bool rt_mutex_is_locked(const struct rt_mutex *lock) { return rt_mutex_owner(lock) != nullptr; }
