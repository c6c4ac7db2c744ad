// Mutexes on the host: the owner word taken with the compiler's atomics,
// yielding the host CPU while it is held. No wait list, no validator.
#include <sched.h>
#include <zorva/mutex.h>

extern "C" {

void __mutex_init(struct mutex *lock, const char *, struct lockdep_class_key *)
{
	__atomic_store_n(&lock->owner, 0, __ATOMIC_RELAXED);
	INIT_LIST_HEAD(&lock->wait_list);
	lock->magic = lock;
}

void mutex_destroy(struct mutex *lock) { lock->magic = nullptr; }

int mutex_trylock(struct mutex *lock)
{
	long unlocked = 0;
	// Any aligned non-zero word stands for the owner.
	return __atomic_compare_exchange_n(&lock->owner, &unlocked, 8, false, __ATOMIC_ACQUIRE,
	                                   __ATOMIC_RELAXED);
}

void mutex_lock_nested(struct mutex *lock, unsigned int)
{
	while (!mutex_trylock(lock))
		sched_yield();
}

void mutex_unlock(struct mutex *lock) { __atomic_store_n(&lock->owner, 0, __ATOMIC_RELEASE); }

}
