// Mutexes: the owner word taken with one compare-and-exchange (acquire) and
// given back with a release store. Until waiters sleep, a contended lock
// yields the CPU between attempts (the holder may be a kernel thread that
// slept or was switched out while holding it), or spins where the caller may
// not switch.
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
	while (!mutex_try_acquire(lock)) {
		// The holder may be a kernel thread this task keeps off the CPU
		// (kernel code is switched only where it yields): let it run.
		if (preempt_count() || arch_irqs_disabled())
			cpu_relax();
		else if (is_idle_task(current))
			schedule_preempt_off();
		else
			yield();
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
