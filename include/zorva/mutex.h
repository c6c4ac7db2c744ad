// Sleeping mutual-exclusion locks.
// (Interim: the interface only; the locking code supplies the lock itself.)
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
