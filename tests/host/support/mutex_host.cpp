// Mutexes on the host: an owner word taken with the compiler's atomics,
// yielding the host CPU while it is held.
#include <sched.h>
#include <zorva/mutex.h>

extern "C" {

void mutex_lock_nested(struct mutex *lock, unsigned int)
{
	long unlocked = 0;
	while (!__atomic_compare_exchange_n(&lock->owner, &unlocked, 1, false, __ATOMIC_ACQUIRE,
	                                    __ATOMIC_RELAXED)) {
		unlocked = 0;
		sched_yield();
	}
}

bool mutex_trylock(struct mutex *lock)
{
	long unlocked = 0;
	return __atomic_compare_exchange_n(&lock->owner, &unlocked, 1, false, __ATOMIC_ACQUIRE,
	                                   __ATOMIC_RELAXED);
}

void mutex_unlock(struct mutex *lock) { __atomic_store_n(&lock->owner, 0, __ATOMIC_RELEASE); }

bool mutex_is_locked(struct mutex *lock) { return __atomic_load_n(&lock->owner, __ATOMIC_RELAXED) != 0; }

}
