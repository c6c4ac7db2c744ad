// The contended paths of the queued reader-writer lock. Slow-path readers and
// writers queue on the lock's wait_lock, a bare queued spinlock, so they get
// in in arrival order; a writer at the head of that queue sets the waiting
// bit, which holds back new task-context readers until it is through.
#include <zorva/kernel.h>
#include <zorva/sched.h>
#include <asm/spinlock.h>

extern "C" {

void queued_read_lock_slowpath(struct qrwlock *lock)
{
	// A reader in interrupt context keeps its count and waits only for an
	// active writer: queueing behind a waiting writer could deadlock
	// against a read lock held by the task it interrupted.
	if (unlikely(in_interrupt())) {
		smp_cond_load_acquire(&lock->cnts, [](u32 v) { return !(v & _QW_LOCKED); });
		return;
	}
	__atomic_sub_fetch(&lock->cnts, _QR_BIAS, __ATOMIC_RELAXED);

	queued_spin_lock(&lock->wait_lock);
	__atomic_add_fetch(&lock->cnts, _QR_BIAS, __ATOMIC_RELAXED);
	smp_cond_load_acquire(&lock->cnts, [](u32 v) { return !(v & _QW_LOCKED); });
	queued_spin_unlock(&lock->wait_lock);
}

void queued_write_lock_slowpath(struct qrwlock *lock)
{
	u32 cnts = 0;

	queued_spin_lock(&lock->wait_lock);

	// Free by now: take it directly.
	if (!__atomic_load_n(&lock->cnts, __ATOMIC_RELAXED) &&
	    __atomic_compare_exchange_n(&lock->cnts, &cnts, _QW_LOCKED, false, __ATOMIC_ACQUIRE,
	                                __ATOMIC_RELAXED))
		goto unlock;

	// Announce the waiting writer, then wait for the readers to drain.
	__atomic_add_fetch(&lock->cnts, _QW_WAITING, __ATOMIC_RELAXED);
	do {
		smp_cond_load_acquire(&lock->cnts, [](u32 v) { return v == _QW_WAITING; });
		cnts = _QW_WAITING;
	} while (!__atomic_compare_exchange_n(&lock->cnts, &cnts, _QW_LOCKED, false, __ATOMIC_RELAXED,
	                                      __ATOMIC_RELAXED));
unlock:
	queued_spin_unlock(&lock->wait_lock);
}

} // extern "C"
