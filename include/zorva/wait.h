// Wait queues: sleeping until a condition holds, and waking the sleepers.
// (The queueing and waking operations come with the scheduler's wait-queue
// code; the record and its static initialiser are here.)
#pragma once

#include <zorva/types.h>
#include <zorva/compiler.h>
#include <zorva/spinlock.h>
#include <zorva/sched.h>

// Task states a wake-up may wake.
#define TASK_NORMAL (TASK_INTERRUPTIBLE | TASK_UNINTERRUPTIBLE)

struct waitqueue_head {
	spinlock_t lock;
	struct list_head waiters;
};

#define __WAITQUEUE_HEAD_INITIALIZER(name) \
	{__SPIN_LOCK_UNLOCKED((name).lock), {&(name).waiters, &(name).waiters}}
#define DECLARE_WAITQUEUE_HEAD(name) struct waitqueue_head name = __WAITQUEUE_HEAD_INITIALIZER(name)

// True when someone sleeps on the queue (read without the lock).
static inline bool waitqueue_active(struct waitqueue_head *wq_head)
{
	return READ_ONCE(wq_head->waiters.next) != &wq_head->waiters;
}

// One sleeper on a wait queue: the task and the function that wakes it.
struct waitqueue_entry {
	unsigned int flags;
	void *private_data;
	int (*func)(struct waitqueue_entry *entry, unsigned int mode, int flags, void *key);
	struct list_head entry;
};

__BEGIN_C
void __wake_up(struct waitqueue_head *wq_head, unsigned int mode, int nr_exclusive, void *key);
// Queues `entry` (once) and sets the current task's state; the caller then
// tests its condition and sleeps. finish_wait makes the task runnable and
// takes the entry off the queue.
void prepare_to_wait(struct waitqueue_head *wq_head, struct waitqueue_entry *entry, int state);
void finish_wait(struct waitqueue_head *wq_head, struct waitqueue_entry *entry);
int autoremove_wake_function(struct waitqueue_entry *entry, unsigned int mode, int flags, void *key);
__END_C

#define DEFINE_WAIT(name)                                                             \
	struct waitqueue_entry name = {0, current, autoremove_wake_function,              \
	                               {&(name).entry, &(name).entry}}

#define wake_up_interruptible(x) __wake_up(x, TASK_INTERRUPTIBLE, 1, nullptr)

__BEGIN_C
void __init_waitqueue_head(struct waitqueue_head *wq_head, const char *name,
                           struct lockdep_class_key *key);
__END_C

// The validator names the queue's lock after the argument expression.
#define init_waitqueue_head(wq_head)                                           \
	do {                                                                       \
		static struct lockdep_class_key __key;                                 \
		__init_waitqueue_head((wq_head), #wq_head, &__key);                    \
	} while (0)

// Wake one sleeper, or up to nr exclusive sleepers (every non-exclusive one
// as well).
#define wake_up(x) __wake_up(x, TASK_NORMAL, 1, nullptr)
#define wake_up_nr(x, nr) __wake_up(x, TASK_NORMAL, nr, nullptr)
