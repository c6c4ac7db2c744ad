// Dropping a count that may be the last, taking a lock only for the last one.
#pragma once

#include <zorva/types.h>
#include <zorva/compiler.h>
#include <zorva/spinlock.h>

__BEGIN_C
// Decrements the counter; 1 with the lock held when it reached 0, otherwise
// 0 without the lock.
int _atomic_dec_and_lock(atomic_t *atomic, spinlock_t *lock) __cond_acquires(1, lock);
__END_C

#define atomic_dec_and_lock(atomic, lock) _atomic_dec_and_lock((atomic), (lock))
