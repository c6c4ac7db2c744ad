// Reader-writer semaphores: many readers or one writer. One signed 64-bit
// count carries both: its low 32 bits count the active lockers, and a
// negative bias marks a writer or a non-empty wait list, so that the
// uncontended paths are one atomic add each. Contended lockers queue in
// arrival order and sleep; writers spin first while a writer owner runs.
#pragma once

#include <zorva/types.h>
#include <zorva/compiler.h>
#include <zorva/list.h>
#include <zorva/lockdep.h>
#include <zorva/spinlock_types.h>
#include <zorva/spin_queue.h>

struct task_struct;

struct rw_semaphore {
	long count;			// RWSEM_* encoding below (atomic)
	struct list_head wait_list;	// waiters, oldest first
	raw_spinlock_t wait_lock;	// guards wait_list, interrupts off
	struct spin_queue osq;		// writers spinning on a writer owner
	struct task_struct *owner;	// the writer; RWSEM_READER_OWNED; or null
	struct lockdep_map dep_map;
};

#define RWSEM_UNLOCKED_VALUE 0L
#define RWSEM_ACTIVE_BIAS 1L
#define RWSEM_ACTIVE_MASK 0xffffffffL
#define RWSEM_WAITING_BIAS (-RWSEM_ACTIVE_MASK - 1)
#define RWSEM_ACTIVE_READ_BIAS RWSEM_ACTIVE_BIAS
#define RWSEM_ACTIVE_WRITE_BIAS (RWSEM_WAITING_BIAS + RWSEM_ACTIVE_BIAS)

// The owner value of a semaphore held by readers (who are not tracked).
#define RWSEM_READER_OWNED ((struct task_struct *)1UL)

#define __RWSEM_INITIALIZER(name)                                                      \
	{                                                                                  \
		.count = RWSEM_UNLOCKED_VALUE, .wait_list = LIST_HEAD_INIT((name).wait_list),  \
		.wait_lock = __RAW_SPIN_LOCK_UNLOCKED(name.wait_lock),                         \
		.osq = SPIN_QUEUE_UNLOCKED, .owner = nullptr,                                  \
		.dep_map = STATIC_LOCKDEP_MAP_INIT(#name, nullptr)                             \
	}
#define DECLARE_RWSEM(name) struct rw_semaphore name = __RWSEM_INITIALIZER(name)

__BEGIN_C
void __init_rwsem(struct rw_semaphore *sem, const char *name, struct lockdep_class_key *key);

void down_read(struct rw_semaphore *sem);
void down_read_nested(struct rw_semaphore *sem, int subclass);
// 1 when the read lock was taken, 0 when the count was negative.
int down_read_trylock(struct rw_semaphore *sem);
void up_read(struct rw_semaphore *sem);
// Read lock and unlock by different tasks: no validator record, no owner.
void down_read_non_owner(struct rw_semaphore *sem);
void up_read_non_owner(struct rw_semaphore *sem);

void down_write(struct rw_semaphore *sem);
void down_write_nested(struct rw_semaphore *sem, int subclass);
void _down_write_nest_lock(struct rw_semaphore *sem, struct lockdep_map *nest_lock);
// 0, or -EINTR when a kill ended the wait.
int down_write_killable(struct rw_semaphore *sem);
int down_write_killable_nested(struct rw_semaphore *sem, int subclass);
// 1 when the write lock was taken, else 0.
int down_write_trylock(struct rw_semaphore *sem);
void up_write(struct rw_semaphore *sem);
// Turns the caller's write hold into a read hold, letting queued readers in.
void downgrade_write(struct rw_semaphore *sem);
__END_C

#define init_rwsem(sem)                                                                \
	do {                                                                               \
		static struct lockdep_class_key __key;                                         \
		__init_rwsem((sem), #sem, &__key);                                             \
	} while (0)

#define down_write_nest_lock(sem, nest_lock) _down_write_nest_lock(sem, &(nest_lock)->dep_map)

static inline bool rwsem_is_locked(const struct rw_semaphore *sem)
{
	return __atomic_load_n(&sem->count, __ATOMIC_RELAXED) != 0;
}
