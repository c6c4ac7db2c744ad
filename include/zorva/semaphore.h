// Counting semaphores: a count of available units and a FIFO list of sleeping
// takers, guarded by one interrupt-disabling spinlock. A semaphore has no
// owner, so any context may release it (up may run in interrupt context), and
// the validator does not track it as a lock.
#pragma once

#include <zorva/types.h>
#include <zorva/compiler.h>
#include <zorva/spinlock.h>

struct task_struct;

struct semaphore {
	raw_spinlock_t lock;
	unsigned int count;
	struct list_head wait_list;
};

// A sleeping taker, on its own stack. The releaser unlinks it and sets
// `granted` when it hands it a unit.
struct semaphore_waiter {
	struct list_head list;
	struct task_struct *task;
	bool granted;
};

#define __SEMAPHORE_INITIALIZER(name, n)                                               \
	{                                                                                  \
		.lock = __RAW_SPIN_LOCK_UNLOCKED((name).lock), .count = (unsigned int)(n),     \
		.wait_list = {&(name).wait_list, &(name).wait_list}                            \
	}

#define DEFINE_SEMAPHORE(name) struct semaphore name = __SEMAPHORE_INITIALIZER(name, 1)

__BEGIN_C
void sema_init(struct semaphore *sem, int val);
void down(struct semaphore *sem);
int down_interruptible(struct semaphore *sem);
int down_killable(struct semaphore *sem);
int down_trylock(struct semaphore *sem);
int down_timeout(struct semaphore *sem, long jiffies);
void up(struct semaphore *sem);
__END_C
