// The contended paths of the reader-writer semaphores (rwsem_xadd.cpp),
// called by the uncontended ones (rwsem.cpp) when their one atomic add saw
// a writer, waiters or readers in the way.
#pragma once

#include <zorva/rwsem.h>

struct rw_semaphore *rwsem_down_read_failed(struct rw_semaphore *sem);
struct rw_semaphore *rwsem_down_write_failed(struct rw_semaphore *sem);
// Returns an error pointer (-EINTR) when a kill ended the wait.
struct rw_semaphore *rwsem_down_write_failed_killable(struct rw_semaphore *sem);
// The count shows waiters and no active locker left: wake the head.
struct rw_semaphore *rwsem_wake(struct rw_semaphore *sem);
// A writer became a reader: let the readers at the head in.
struct rw_semaphore *rwsem_downgrade_wake(struct rw_semaphore *sem);

static inline long rwsem_count(const struct rw_semaphore *sem)
{
	return __atomic_load_n(&sem->count, __ATOMIC_RELAXED);
}

static inline void rwsem_set_owner(struct rw_semaphore *sem, struct task_struct *task)
{
	WRITE_ONCE(sem->owner, task);
}

// Readers are not tracked; the first to see another owner value marks the
// semaphore as theirs, the rest leave the cache line alone.
static inline void rwsem_set_reader_owned(struct rw_semaphore *sem)
{
	if (READ_ONCE(sem->owner) != RWSEM_READER_OWNED)
		WRITE_ONCE(sem->owner, RWSEM_READER_OWNED);
}
