// The reader-writer semaphores' entry points: each acquisition reports to
// the validator, then makes its one atomic add on the count and enters the
// contended path only when the result shows someone in the way; each
// release subtracts and wakes the wait list's head when it was the last
// active locker with waiters queued.
#include "rwsem_internal.h"
#include <zorva/sched.h>
#include <zorva/err.h>
#include <zorva/errno.h>

namespace {

constexpr const char *kFile = "kernel/locking/rwsem.c";

long count_add_acquire(struct rw_semaphore *sem, long delta)
{
	return __atomic_add_fetch(&sem->count, delta, __ATOMIC_ACQUIRE);
}

long count_sub_release(struct rw_semaphore *sem, long delta)
{
	return __atomic_sub_fetch(&sem->count, delta, __ATOMIC_RELEASE);
}

void read_lock_count(struct rw_semaphore *sem)
{
	if (count_add_acquire(sem, RWSEM_ACTIVE_READ_BIAS) <= 0)
		rwsem_down_read_failed(sem);
}

void read_unlock_count(struct rw_semaphore *sem)
{
	long count = count_sub_release(sem, RWSEM_ACTIVE_READ_BIAS);
	// Waiters queued and no active locker left.
	if (count < -1 && (count & RWSEM_ACTIVE_MASK) == 0)
		rwsem_wake(sem);
}

void write_lock_count(struct rw_semaphore *sem)
{
	if (count_add_acquire(sem, RWSEM_ACTIVE_WRITE_BIAS) != RWSEM_ACTIVE_WRITE_BIAS)
		rwsem_down_write_failed(sem);
	rwsem_set_owner(sem, current);
}

void sleep_point()
{
	__might_sleep(kFile, __LINE__, 0);
	_cond_resched();
}

} // namespace

extern "C" {

void __init_rwsem(struct rw_semaphore *sem, const char *name, struct lockdep_class_key *key)
{
	static struct lockdep_class_key wait_lock_key;

	debug_check_no_locks_freed(sem, sizeof(*sem));
	lockdep_init_map(&sem->dep_map, name, key, 0);
	__atomic_store_n(&sem->count, RWSEM_UNLOCKED_VALUE, __ATOMIC_RELAXED);
	__raw_spin_lock_init(&sem->wait_lock, "&sem->wait_lock", &wait_lock_key);
	INIT_LIST_HEAD(&sem->wait_list);
	sem->owner = nullptr;
	spin_queue_init(&sem->osq);
}

__sched void down_read(struct rw_semaphore *sem)
{
	sleep_point();
	lock_acquire(&sem->dep_map, 0, 0, LOCKDEP_READ_SHARED, 1, nullptr, _RET_IP_);
	read_lock_count(sem);
	rwsem_set_reader_owned(sem);
}

__sched void down_read_nested(struct rw_semaphore *sem, int subclass)
{
	sleep_point();
	lock_acquire(&sem->dep_map, (unsigned int)subclass, 0, LOCKDEP_READ_SHARED, 1, nullptr, _RET_IP_);
	read_lock_count(sem);
	rwsem_set_reader_owned(sem);
}

__sched void down_read_non_owner(struct rw_semaphore *sem)
{
	sleep_point();
	read_lock_count(sem);
}

int down_read_trylock(struct rw_semaphore *sem)
{
	long count = rwsem_count(sem);

	while (count >= 0) {
		if (__atomic_compare_exchange_n(&sem->count, &count, count + RWSEM_ACTIVE_READ_BIAS, false,
		                                __ATOMIC_ACQUIRE, __ATOMIC_RELAXED)) {
			lock_acquire(&sem->dep_map, 0, 1, LOCKDEP_READ_SHARED, 1, nullptr, _RET_IP_);
			rwsem_set_reader_owned(sem);
			return 1;
		}
	}
	return 0;
}

void up_read(struct rw_semaphore *sem)
{
	lock_release(&sem->dep_map, 1, _RET_IP_);
	read_unlock_count(sem);
}

void up_read_non_owner(struct rw_semaphore *sem) { read_unlock_count(sem); }

__sched void down_write(struct rw_semaphore *sem)
{
	sleep_point();
	lock_acquire(&sem->dep_map, 0, 0, LOCKDEP_READ_EXCLUSIVE, 1, nullptr, _RET_IP_);
	write_lock_count(sem);
}

__sched void down_write_nested(struct rw_semaphore *sem, int subclass)
{
	sleep_point();
	lock_acquire(&sem->dep_map, (unsigned int)subclass, 0, LOCKDEP_READ_EXCLUSIVE, 1, nullptr, _RET_IP_);
	write_lock_count(sem);
}

__sched void _down_write_nest_lock(struct rw_semaphore *sem, struct lockdep_map *nest_lock)
{
	sleep_point();
	lock_acquire(&sem->dep_map, 0, 0, LOCKDEP_READ_EXCLUSIVE, 1, nest_lock, _RET_IP_);
	write_lock_count(sem);
}

static __sched int write_lock_killable(struct rw_semaphore *sem, unsigned int subclass, unsigned long ip)
{
	sleep_point();
	lock_acquire(&sem->dep_map, subclass, 0, LOCKDEP_READ_EXCLUSIVE, 1, nullptr, ip);
	if (count_add_acquire(sem, RWSEM_ACTIVE_WRITE_BIAS) != RWSEM_ACTIVE_WRITE_BIAS &&
	    IS_ERR(rwsem_down_write_failed_killable(sem))) {
		lock_release(&sem->dep_map, 1, ip);
		return -EINTR;
	}
	rwsem_set_owner(sem, current);
	return 0;
}

__sched int down_write_killable(struct rw_semaphore *sem) { return write_lock_killable(sem, 0, _RET_IP_); }

__sched int down_write_killable_nested(struct rw_semaphore *sem, int subclass)
{
	return write_lock_killable(sem, (unsigned int)subclass, _RET_IP_);
}

int down_write_trylock(struct rw_semaphore *sem)
{
	long expected = RWSEM_UNLOCKED_VALUE;

	if (!__atomic_compare_exchange_n(&sem->count, &expected, RWSEM_ACTIVE_WRITE_BIAS, false,
	                                 __ATOMIC_ACQUIRE, __ATOMIC_RELAXED))
		return 0;
	lock_acquire(&sem->dep_map, 0, 1, LOCKDEP_READ_EXCLUSIVE, 1, nullptr, _RET_IP_);
	rwsem_set_owner(sem, current);
	return 1;
}

void up_write(struct rw_semaphore *sem)
{
	lock_release(&sem->dep_map, 1, _RET_IP_);
	rwsem_set_owner(sem, nullptr);
	if (count_sub_release(sem, RWSEM_ACTIVE_WRITE_BIAS) < 0)
		rwsem_wake(sem);
}

void downgrade_write(struct rw_semaphore *sem)
{
	lock_downgrade(&sem->dep_map, _RET_IP_);
	rwsem_set_reader_owned(sem);
	// The writer's waiting part goes; its active part stays as a reader.
	if (__atomic_add_fetch(&sem->count, -RWSEM_WAITING_BIAS, __ATOMIC_RELEASE) < 0)
		rwsem_downgrade_wake(sem);
}

}
