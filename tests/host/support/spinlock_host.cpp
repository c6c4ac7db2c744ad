// Spinlocks on the host: a test-and-set word with the interrupt steps left
// out (host tests have no interrupts), safe across host threads.
#include <sched.h>
#include <zorva/spinlock.h>

extern "C" {

void __raw_spin_lock_init(raw_spinlock_t *lock, const char *name, struct lockdep_class_key *key)
{
	lock->raw_lock.val = 0;
	lock->magic = SPINLOCK_MAGIC;
	lock->owner_cpu = SPINLOCK_OWNER_CPU_NONE;
	lock->owner = SPINLOCK_OWNER_INIT;
	lock->dep_map.name = name;
	lock->dep_map.key = key;
}

int _raw_spin_trylock(raw_spinlock_t *lock)
{
	u32 unlocked = 0;
	return __atomic_compare_exchange_n(&lock->raw_lock.val, &unlocked, 1, false, __ATOMIC_ACQUIRE,
	                                   __ATOMIC_RELAXED);
}

void _raw_spin_lock(raw_spinlock_t *lock)
{
	while (!_raw_spin_trylock(lock))
		sched_yield();
}

void _raw_spin_unlock(raw_spinlock_t *lock) { __atomic_store_n(&lock->raw_lock.val, 0, __ATOMIC_RELEASE); }
void _raw_spin_lock_nested(raw_spinlock_t *lock, int) { _raw_spin_lock(lock); }
void _raw_spin_lock_bh(raw_spinlock_t *lock) { _raw_spin_lock(lock); }
void _raw_spin_lock_irq(raw_spinlock_t *lock) { _raw_spin_lock(lock); }
int _raw_spin_trylock_bh(raw_spinlock_t *lock) { return _raw_spin_trylock(lock); }
void _raw_spin_unlock_bh(raw_spinlock_t *lock) { _raw_spin_unlock(lock); }
void _raw_spin_unlock_irq(raw_spinlock_t *lock) { _raw_spin_unlock(lock); }

unsigned long _raw_spin_lock_irqsave(raw_spinlock_t *lock)
{
	_raw_spin_lock(lock);
	return 0;
}

void _raw_spin_unlock_irqrestore(raw_spinlock_t *lock, unsigned long) { _raw_spin_unlock(lock); }

}
