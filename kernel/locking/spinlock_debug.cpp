// The debug lock operations under the spinlock API: each lock carries a magic
// number and its holder (task and CPU), tested on every lock and unlock.
// A failed test is reported (for the first lock-debugging failure only) and
// the operation goes on as if it had passed.
#include <zorva/spinlock.h>
#include <zorva/spinlock_debug.h>
#include <zorva/debug_locks.h>
#include <zorva/lockdep.h>
#include <zorva/sched.h>
#include <zorva/cpumask.h>
#include <zorva/printk.h>
#include <zorva/bug.h>

extern "C" {

void (*lock_debug_report_hook)(const void *lock, const char *kind, const char *reason);

void __raw_spin_lock_init(raw_spinlock_t *lock, const char *name, struct lockdep_class_key *key)
{
	// Re-initialising a lock that is still held is a validator report.
	debug_check_no_locks_freed((void *)lock, sizeof(*lock));
	lockdep_init_map(&lock->dep_map, name, key, 0);
	lock->raw_lock.val = 0;
	lock->magic = SPINLOCK_MAGIC;
	lock->owner = SPINLOCK_OWNER_INIT;
	lock->owner_cpu = SPINLOCK_OWNER_CPU_NONE;
}

void __rwlock_init(rwlock_t *lock, const char *name, struct lockdep_class_key *key)
{
	debug_check_no_locks_freed((void *)lock, sizeof(*lock));
	lockdep_init_map(&lock->dep_map, name, key, 0);
	lock->raw_lock.cnts = 0;
	lock->raw_lock.wait_lock.val = 0;
	lock->magic = RWLOCK_MAGIC;
	lock->owner = SPINLOCK_OWNER_INIT;
	lock->owner_cpu = SPINLOCK_OWNER_CPU_NONE;
}

} // extern "C"

namespace {

void spin_dump(raw_spinlock_t *lock, const char *msg)
{
	struct task_struct *owner = READ_ONCE(lock->owner);

	if (owner == SPINLOCK_OWNER_INIT)
		owner = nullptr;
	printk(KERN_EMERG "BUG: spinlock %s on CPU#%d, %s/%d\n", msg, smp_processor_id(),
	       current->comm, current->pid);
	printk(KERN_EMERG " lock: %pS, .magic: %08x, .owner: %s/%d, .owner_cpu: %d\n", lock,
	       READ_ONCE(lock->magic), owner ? owner->comm : "<none>", owner ? owner->pid : -1,
	       (int)READ_ONCE(lock->owner_cpu));
	dump_stack();
}

void spin_bug(raw_spinlock_t *lock, const char *msg)
{
	if (lock_debug_report_hook) {
		lock_debug_report_hook(lock, "spinlock", msg);
		return;
	}
	if (!debug_locks_off())
		return;
	spin_dump(lock, msg);
}

void rwlock_bug(rwlock_t *lock, const char *msg)
{
	if (lock_debug_report_hook) {
		lock_debug_report_hook(lock, "rwlock", msg);
		return;
	}
	if (!debug_locks_off())
		return;
	printk(KERN_EMERG "BUG: rwlock %s on CPU#%d, %s/%d, %p\n", msg, smp_processor_id(),
	       current->comm, current->pid, lock);
	dump_stack();
}

#define SPIN_BUG_ON(cond, lock, msg)                                                   \
	do {                                                                               \
		if (unlikely(cond))                                                            \
			spin_bug(lock, msg);                                                       \
	} while (0)

#define RWLOCK_BUG_ON(cond, lock, msg)                                                 \
	do {                                                                               \
		if (unlikely(cond))                                                            \
			rwlock_bug(lock, msg);                                                     \
	} while (0)

__always_inline void debug_spin_lock_after(raw_spinlock_t *lock)
{
	WRITE_ONCE(lock->owner_cpu, smp_processor_id());
	WRITE_ONCE(lock->owner, current);
}

__always_inline void debug_spin_unlock(raw_spinlock_t *lock)
{
	SPIN_BUG_ON(READ_ONCE(lock->magic) != SPINLOCK_MAGIC, lock, "bad magic");
	SPIN_BUG_ON(!raw_spin_is_locked(lock), lock, "already unlocked");
	SPIN_BUG_ON(READ_ONCE(lock->owner) != current, lock, "wrong owner");
	SPIN_BUG_ON(READ_ONCE(lock->owner_cpu) != smp_processor_id(), lock, "wrong CPU");
	WRITE_ONCE(lock->owner, SPINLOCK_OWNER_INIT);
	WRITE_ONCE(lock->owner_cpu, SPINLOCK_OWNER_CPU_NONE);
}

__always_inline void debug_write_lock_after(rwlock_t *lock)
{
	WRITE_ONCE(lock->owner_cpu, smp_processor_id());
	WRITE_ONCE(lock->owner, current);
}

__always_inline void debug_write_unlock(rwlock_t *lock)
{
	RWLOCK_BUG_ON(READ_ONCE(lock->magic) != RWLOCK_MAGIC, lock, "bad magic");
	RWLOCK_BUG_ON(READ_ONCE(lock->owner) != current, lock, "wrong owner");
	RWLOCK_BUG_ON(READ_ONCE(lock->owner_cpu) != smp_processor_id(), lock, "wrong CPU");
	WRITE_ONCE(lock->owner, SPINLOCK_OWNER_INIT);
	WRITE_ONCE(lock->owner_cpu, SPINLOCK_OWNER_CPU_NONE);
}

} // namespace

extern "C" {

// --- spinlocks -------------------------------------------------------------

void debug_spin_lock_before(raw_spinlock_t *lock)
{
	SPIN_BUG_ON(READ_ONCE(lock->magic) != SPINLOCK_MAGIC, lock, "bad magic");
	SPIN_BUG_ON(READ_ONCE(lock->owner) == current, lock, "recursion");
	SPIN_BUG_ON(READ_ONCE(lock->owner_cpu) == smp_processor_id(), lock, "cpu recursion");
}

// The lock word is below what the lock analysis sees.
__no_lock_analysis void do_raw_spin_lock(raw_spinlock_t *lock)
{
	debug_spin_lock_before(lock);
	queued_spin_lock(&lock->raw_lock);
	debug_spin_lock_after(lock);
}

__no_lock_analysis int do_raw_spin_trylock(raw_spinlock_t *lock)
{
	int ret = queued_spin_trylock(&lock->raw_lock);

	if (ret)
		debug_spin_lock_after(lock);
	return ret;
}

__no_lock_analysis void do_raw_spin_unlock(raw_spinlock_t *lock)
{
	debug_spin_unlock(lock);
	queued_spin_unlock(&lock->raw_lock);
}

// --- rwlocks: readers are not recorded as owners ----------------------------

void do_raw_read_lock(rwlock_t *lock)
{
	RWLOCK_BUG_ON(READ_ONCE(lock->magic) != RWLOCK_MAGIC, lock, "bad magic");
	queued_read_lock(&lock->raw_lock);
}

int do_raw_read_trylock(rwlock_t *lock)
{
	return queued_read_trylock(&lock->raw_lock);
}

void do_raw_read_unlock(rwlock_t *lock)
{
	RWLOCK_BUG_ON(READ_ONCE(lock->magic) != RWLOCK_MAGIC, lock, "bad magic");
	queued_read_unlock(&lock->raw_lock);
}

void debug_write_lock_before(rwlock_t *lock)
{
	RWLOCK_BUG_ON(READ_ONCE(lock->magic) != RWLOCK_MAGIC, lock, "bad magic");
	RWLOCK_BUG_ON(READ_ONCE(lock->owner) == current, lock, "recursion");
	RWLOCK_BUG_ON(READ_ONCE(lock->owner_cpu) == smp_processor_id(), lock, "cpu recursion");
}

void do_raw_write_lock(rwlock_t *lock)
{
	debug_write_lock_before(lock);
	queued_write_lock(&lock->raw_lock);
	debug_write_lock_after(lock);
}

// No checks, but a writer that got in is recorded, as the unlock tests it.
int do_raw_write_trylock(rwlock_t *lock)
{
	int ret = queued_write_trylock(&lock->raw_lock);

	if (ret)
		debug_write_lock_after(lock);
	return ret;
}

void do_raw_write_unlock(rwlock_t *lock)
{
	debug_write_unlock(lock);
	queued_write_unlock(&lock->raw_lock);
}

} // extern "C"
