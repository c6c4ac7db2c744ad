// Decrement with a lock for the transition to zero: every decrement that
// cannot reach zero stays lock-free, and exactly one caller sees zero, with
// the lock held.
#include <zorva/dec_and_lock.h>

extern "C" __no_lock_analysis int _atomic_dec_and_lock(atomic_t *atomic, spinlock_t *lock)
{
	// Decrement unless the value is 1; a failed exchange retries with the
	// value it found.
	int old = __atomic_load_n(&atomic->counter, __ATOMIC_RELAXED);
	while (old != 1) {
		if (__atomic_compare_exchange_n(&atomic->counter, &old, old - 1, false,
		                                __ATOMIC_SEQ_CST, __ATOMIC_RELAXED))
			return 0;
	}

	// Possibly the last: decide under the lock.
	spin_lock(lock);
	if (__atomic_sub_fetch(&atomic->counter, 1, __ATOMIC_SEQ_CST) == 0)
		return 1;
	spin_unlock(lock);
	return 0;
}
