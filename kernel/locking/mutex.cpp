// Mutexes: the owner word taken with one compare-and-exchange (acquire) and
// given back with a release store. Waiting for a held mutex needs the
// scheduler's sleep, which is not built: until it is, a contended lock spins
// on the owner word (with one CPU and no preemption, only a lock taken twice
// by the same task can meet a held mutex, and that deadlocks as it would
// with sleeping waiters).
#include <zorva/pending.h>
#include <zorva/mutex.h>
#include <zorva/sched.h>
#include <asm/sysreg.h>

namespace {

bool mutex_try_acquire(struct mutex *lock)
{
	long unlocked = 0;
	return __atomic_compare_exchange_n(&lock->owner, &unlocked, (long)current, false,
	                                   __ATOMIC_ACQUIRE, __ATOMIC_RELAXED);
}

} // namespace

extern "C" {

void mutex_lock_nested(struct mutex *lock, unsigned int subclass)
{
	if (mutex_try_acquire(lock))
		return;
	// The sleeping wait of the scheduler.
	TALVEK_PENDING();
	// The spin passes reschedule points: a holder that waits for a grace
	// period needs this CPU's quiescent state.
	while (!mutex_try_acquire(lock)) {
		cpu_relax();
		cond_resched();
	}
}

void mutex_unlock(struct mutex *lock)
{
	__atomic_store_n(&lock->owner, 0, __ATOMIC_RELEASE);
}

bool mutex_is_locked(struct mutex *lock)
{
	return __atomic_load_n(&lock->owner, __ATOMIC_RELAXED) != 0;
}

bool mutex_trylock(struct mutex *lock)
{
	return mutex_try_acquire(lock);
}

}
