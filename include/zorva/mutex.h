// Sleeping mutual-exclusion locks. The owner word holds the owning task (0
// when free), so a try, a release and the held test are exact.
// (Interim: until the scheduler can put a waiter to sleep, a contended lock
// spins; the locking code supplies the waiter queue.)
#pragma once

#include <zorva/types.h>
#include <zorva/compiler.h>

struct mutex {
	long owner;
};

#define __MUTEX_INITIALIZER(name) {0}
#define DEFINE_MUTEX(name) struct mutex name = __MUTEX_INITIALIZER(name)

__BEGIN_C
void mutex_lock_nested(struct mutex *lock, unsigned int subclass);
void mutex_unlock(struct mutex *lock);
// Takes the lock when it is free; whether it did.
bool mutex_trylock(struct mutex *lock);
bool mutex_is_locked(struct mutex *lock);
__END_C

#define mutex_lock(lock) mutex_lock_nested(lock, 0)

static inline void mutex_init(struct mutex *lock) { __atomic_store_n(&lock->owner, 0, __ATOMIC_RELAXED); }
