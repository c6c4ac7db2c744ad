// Sleeping mutual-exclusion locks. The owner word holds the owning task
// with three flag bits; a task that finds the mutex held spins while the
// owner runs, then queues in arrival order and sleeps. An unlocking owner
// hands the mutex straight to a first waiter that asked for it. Every
// acquisition and release is reported to the lock validator.
#pragma once

#include <zorva/types.h>
#include <zorva/compiler.h>
#include <zorva/list.h>
#include <zorva/lockdep.h>
#include <zorva/spinlock_types.h>
#include <zorva/spin_queue.h>

struct task_struct;
struct ww_context;

struct mutex {
	long owner;			// task | MUTEX_FLAG_*, 0 when free (atomic)
	spinlock_t wait_lock;		// guards wait_list
	struct spin_queue osq;		// optimistic spinners
	struct list_head wait_list;	// sleeping waiters, oldest first
	void *magic;			// the mutex's own address while valid
	struct lockdep_map dep_map;
};

// Flag bits of `owner` (task records are aligned to more than 8 bytes).
#define MUTEX_FLAG_WAITERS 0x01UL	// an unlock must wake the first waiter
#define MUTEX_FLAG_HANDOFF 0x02UL	// the first waiter wants the mutex handed to it
#define MUTEX_FLAG_PICKUP 0x04UL	// handed to the task in owner, not picked up yet
#define MUTEX_FLAGS 0x07UL

// A waiter's acquire context when it waits for a plain mutex.
#define MUTEX_POISON_WW_CTX ((struct ww_context *)0xdead000000000500UL)

// On the sleeping task's stack.
struct mutex_waiter {
	struct list_head list;
	struct task_struct *task;
	struct ww_context *ww_ctx;
	void *magic;
};

#define __MUTEX_INITIALIZER(lockname)                                                  \
	{                                                                                  \
		.owner = 0, .wait_lock = __SPIN_LOCK_UNLOCKED(lockname.wait_lock),             \
		.osq = SPIN_QUEUE_UNLOCKED, .wait_list = LIST_HEAD_INIT(lockname.wait_list),   \
		.magic = &lockname, .dep_map = STATIC_LOCKDEP_MAP_INIT(#lockname, nullptr)     \
	}
#define DEFINE_MUTEX(name) struct mutex name = __MUTEX_INITIALIZER(name)

__BEGIN_C
void __mutex_init(struct mutex *lock, const char *name, struct lockdep_class_key *key);
// Reports a mutex destroyed while held and marks it invalid.
void mutex_destroy(struct mutex *lock);

void mutex_lock_nested(struct mutex *lock, unsigned int subclass);
void _mutex_lock_nest_lock(struct mutex *lock, struct lockdep_map *nest_lock);
// 0, or -EINTR when a signal (a kill for the killable form) ended the wait.
int mutex_lock_interruptible_nested(struct mutex *lock, unsigned int subclass);
int mutex_lock_killable_nested(struct mutex *lock, unsigned int subclass);
// As mutex_lock_nested, the sleep counted as waiting for I/O.
void mutex_lock_io_nested(struct mutex *lock, unsigned int subclass);
// 1 when the mutex was free and is now held, else 0.
int mutex_trylock(struct mutex *lock);
void mutex_unlock(struct mutex *lock);
// Decrements `count`; when that reaches 0 returns 1 holding the mutex
// (taken before the last decrement), else 0.
int atomic_dec_and_mutex_lock(atomic_t *count, struct mutex *lock);
__END_C

#define mutex_init(lock)                                                               \
	do {                                                                               \
		static struct lockdep_class_key __key;                                         \
		__mutex_init((lock), #lock, &__key);                                           \
	} while (0)

#define mutex_lock(lock) mutex_lock_nested(lock, 0)
#define mutex_lock_interruptible(lock) mutex_lock_interruptible_nested(lock, 0)
#define mutex_lock_killable(lock) mutex_lock_killable_nested(lock, 0)
#define mutex_lock_io(lock) mutex_lock_io_nested(lock, 0)
#define mutex_lock_nest_lock(lock, nest_lock) _mutex_lock_nest_lock(lock, &(nest_lock)->dep_map)

static inline struct task_struct *__mutex_owner(const struct mutex *lock)
{
	return (struct task_struct *)(__atomic_load_n(&lock->owner, __ATOMIC_RELAXED) & ~MUTEX_FLAGS);
}

static inline bool mutex_is_locked(const struct mutex *lock) { return __mutex_owner(lock) != nullptr; }
