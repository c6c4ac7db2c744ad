// Wait queues: sleeping until a condition holds, and waking one, some or all
// sleepers. A queue head lives in its owner's object; each sleeper puts a
// wait entry (usually on its stack) on it, and a waker walks the entries
// calling their wake functions, counting exclusive sleepers against a budget.
#pragma once

#include <zorva/types.h>
#include <zorva/compiler.h>
#include <zorva/list.h>
#include <zorva/spinlock.h>
#include <zorva/sched.h>

struct waitqueue_head {
	spinlock_t lock;
	struct list_head waiters;
};

// Entry flags.
#define WQ_FLAG_EXCLUSIVE 0x01
#define WQ_FLAG_WOKEN 0x02
// A placeholder of an interrupted wake-up walk, not a sleeper.
#define WQ_FLAG_BOOKMARK 0x04

// A long wake-up walk drops the lock after this many entries.
#define WAITQUEUE_WALK_BREAK_CNT 64

struct wait_entry;
// Negative stops the walk, 0 means not woken, positive means woken.
typedef int (*wait_wake_fn)(struct wait_entry *entry, unsigned int mode, int wake_flags, void *key);

// One sleeper; not queued exactly when its link points to itself.
struct wait_entry {
	unsigned int flags;
	void *sleeper;
	wait_wake_fn wake_fn;
	struct list_head link;
};

#define __WAITQUEUE_HEAD_INITIALIZER(name) \
	{__SPIN_LOCK_UNLOCKED((name).lock), {&(name).waiters, &(name).waiters}}
#define DECLARE_WAITQUEUE_HEAD(name) struct waitqueue_head name = __WAITQUEUE_HEAD_INITIALIZER(name)

// True when someone sleeps on the queue (read without the lock: the caller
// orders its condition change before it).
static inline bool waitqueue_active(struct waitqueue_head *wq_head)
{
	return READ_ONCE(wq_head->waiters.next) != &wq_head->waiters;
}

__BEGIN_C
void __init_waitqueue_head(struct waitqueue_head *wq_head, const char *name,
                           struct lockdep_class_key *key);
void init_wait_entry(struct wait_entry *entry, unsigned int flags);

void add_wait_queue(struct waitqueue_head *wq_head, struct wait_entry *entry);
void add_wait_queue_exclusive(struct waitqueue_head *wq_head, struct wait_entry *entry);
void remove_wait_queue(struct waitqueue_head *wq_head, struct wait_entry *entry);
// Queues `entry` (once, at the front; at the tail for the exclusive form)
// and sets the current task's state; the caller then tests its condition
// and sleeps. finish_wait makes the task runnable and takes the entry off.
void prepare_to_wait(struct waitqueue_head *wq_head, struct wait_entry *entry, int state);
void prepare_to_wait_exclusive(struct waitqueue_head *wq_head, struct wait_entry *entry, int state);
void finish_wait(struct waitqueue_head *wq_head, struct wait_entry *entry);
// As prepare_to_wait, but -ERESTARTSYS (entry off the queue, state kept)
// when a signal ends a sleep in `state`.
long prepare_to_wait_event(struct waitqueue_head *wq_head, struct wait_entry *entry, int state);
// With the queue's lock held (plain, or disabling interrupts).
int do_wait_intr(struct waitqueue_head *wq_head, struct wait_entry *entry);
int do_wait_intr_irq(struct waitqueue_head *wq_head, struct wait_entry *entry);

void __wake_up(struct waitqueue_head *wq_head, unsigned int mode, int nr_exclusive, void *key);
void __wake_up_sync_key(struct waitqueue_head *wq_head, unsigned int mode, int nr_exclusive, void *key);
void __wake_up_sync(struct waitqueue_head *wq_head, unsigned int mode, int nr_exclusive);
// The caller holds the queue's lock.
void __wake_up_locked(struct waitqueue_head *wq_head, unsigned int mode, int nr_exclusive);
void __wake_up_locked_key(struct waitqueue_head *wq_head, unsigned int mode, void *key);
void __wake_up_locked_key_bookmark(struct waitqueue_head *wq_head, unsigned int mode, void *key,
                                   struct wait_entry *bookmark);

int default_wake_function(struct wait_entry *entry, unsigned int mode, int wake_flags, void *key);
int autoremove_wake_function(struct wait_entry *entry, unsigned int mode, int wake_flags, void *key);
int woken_wake_function(struct wait_entry *entry, unsigned int mode, int wake_flags, void *key);
long wait_woken(struct wait_entry *entry, unsigned int mode, long timeout);
__END_C

#define DEFINE_WAIT_FUNC(name, function) \
	struct wait_entry name = {0, current, function, {&(name).link, &(name).link}}
#define DEFINE_WAIT(name) DEFINE_WAIT_FUNC(name, autoremove_wake_function)

// The validator names the queue's lock after the argument expression.
#define init_waitqueue_head(wq_head)                                           \
	do {                                                                       \
		static struct lockdep_class_key __key;                                 \
		__init_waitqueue_head((wq_head), #wq_head, &__key);                    \
	} while (0)

// Wake one exclusive sleeper (and every non-exclusive one before it), up to
// nr, or all.
#define wake_up(x) __wake_up(x, TASK_NORMAL, 1, nullptr)
#define wake_up_nr(x, nr) __wake_up(x, TASK_NORMAL, nr, nullptr)
#define wake_up_all(x) __wake_up(x, TASK_NORMAL, 0, nullptr)
#define wake_up_locked(x) __wake_up_locked((x), TASK_NORMAL, 1)
#define wake_up_interruptible(x) __wake_up(x, TASK_INTERRUPTIBLE, 1, nullptr)
#define wake_up_interruptible_all(x) __wake_up(x, TASK_INTERRUPTIBLE, 0, nullptr)
#define wake_up_interruptible_sync(x) __wake_up_sync((x), TASK_INTERRUPTIBLE, 1)

// Sleeps in `state` until `condition` holds: 0, or -ERESTARTSYS when a
// signal ends the sleep. `sleep` is the sleeping statement (with `__ret` the
// remaining time where it is timed).
#define __wait_event(wq_head, condition, state, exclusive, ret, sleep)                  \
	({                                                                                  \
		struct wait_entry __wq_entry;                                                   \
		long __ret = ret;                                                               \
		init_wait_entry(&__wq_entry, (exclusive) ? WQ_FLAG_EXCLUSIVE : 0);              \
		for (;;) {                                                                      \
			long __int = prepare_to_wait_event(&(wq_head), &__wq_entry, (state));       \
			if (condition)                                                              \
				break;                                                                  \
			if (__int) {                                                                \
				__ret = __int;                                                          \
				break;                                                                  \
			}                                                                           \
			sleep;                                                                      \
		}                                                                               \
		finish_wait(&(wq_head), &__wq_entry);                                           \
		__ret;                                                                          \
	})

#define wait_event(wq_head, condition)                                                  \
	do {                                                                                \
		might_sleep();                                                                  \
		if (condition)                                                                  \
			break;                                                                      \
		(void)__wait_event(wq_head, condition, TASK_UNINTERRUPTIBLE, 0, 0, schedule()); \
	} while (0)

#define wait_event_exclusive(wq_head, condition)                                        \
	do {                                                                                \
		might_sleep();                                                                  \
		if (condition)                                                                  \
			break;                                                                      \
		(void)__wait_event(wq_head, condition, TASK_UNINTERRUPTIBLE, 1, 0, schedule()); \
	} while (0)

#define wait_event_interruptible(wq_head, condition)                                    \
	({                                                                                  \
		long __r = 0;                                                                   \
		might_sleep();                                                                  \
		if (!(condition))                                                               \
			__r = __wait_event(wq_head, condition, TASK_INTERRUPTIBLE, 0, 0, schedule()); \
		__r;                                                                            \
	})

#define wait_event_killable(wq_head, condition)                                         \
	({                                                                                  \
		long __r = 0;                                                                   \
		might_sleep();                                                                  \
		if (!(condition))                                                               \
			__r = __wait_event(wq_head, condition, TASK_KILLABLE, 0, 0, schedule());    \
		__r;                                                                            \
	})

// The remaining jiffies (at least 1) when the condition came true, 0 on
// time-out.
#define wait_event_timeout(wq_head, condition, timeout)                                 \
	({                                                                                  \
		long __t = (timeout);                                                           \
		might_sleep();                                                                  \
		if (!(condition)) {                                                             \
			struct wait_entry __wq_entry;                                               \
			init_wait_entry(&__wq_entry, 0);                                            \
			for (;;) {                                                                  \
				prepare_to_wait_event(&(wq_head), &__wq_entry, TASK_UNINTERRUPTIBLE);   \
				if (condition)                                                          \
					break;                                                              \
				if (!__t)                                                               \
					break;                                                              \
				__t = schedule_timeout(__t);                                            \
			}                                                                           \
			finish_wait(&(wq_head), &__wq_entry);                                       \
		}                                                                               \
		if (!__t && (condition))                                                        \
			__t = 1;                                                                    \
		__t;                                                                            \
	})
