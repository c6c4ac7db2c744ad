// Reader-writer semaphores for read-mostly locks. While no writer is about,
// a reader only counts itself in on its CPU's counter; a writer first moves
// every reader to the slow path (rcu_sync), takes the embedded rw-semaphore
// for write, blocks new readers and waits until the counters of all CPUs
// sum to zero. Readers that find the block queue on the rw-semaphore. To
// the validator the whole object is the embedded rw-semaphore.
#pragma once

#include <zorva/types.h>
#include <zorva/compiler.h>
#include <zorva/percpu.h>
#include <zorva/rwsem.h>
#include <zorva/rcu_sync.h>
#include <zorva/sched.h>

struct task_struct;

struct percpu_rw_semaphore {
	struct rcu_sync rss;
	unsigned int __percpu *read_count;	// readers that entered on each CPU
	struct rw_semaphore rw_sem;
	struct task_struct *writer;		// the writer waiting for readers
	int readers_block;			// 1 while a writer holds or takes it
};

// A static semaphore's counter is a static per-CPU variable.
#define __DEFINE_PERCPU_RWSEM(name, is_static)                                         \
	static DEFINE_PER_CPU(unsigned int, __percpu_rwsem_rc_##name);                     \
	is_static struct percpu_rw_semaphore name = {                                      \
		.rss = __RCU_SYNC_INITIALIZER(name.rss, RCU_SCHED_SYNC),                       \
		.read_count = &__percpu_rwsem_rc_##name,                                       \
		.rw_sem = __RWSEM_INITIALIZER(name.rw_sem),                                    \
		.writer = nullptr, .readers_block = 0}
#define DEFINE_PERCPU_RWSEM(name) __DEFINE_PERCPU_RWSEM(name, )
#define DEFINE_STATIC_PERCPU_RWSEM(name) __DEFINE_PERCPU_RWSEM(name, static)

__BEGIN_C
// 0, or -ENOMEM when the per-CPU counter cannot be allocated.
int __percpu_init_rwsem(struct percpu_rw_semaphore *sem, const char *name, struct lockdep_class_key *key);
// Allowed on a zero-filled record that was never initialised.
void percpu_free_rwsem(struct percpu_rw_semaphore *sem);
// The readers' slow paths: 1 when the reader is in (0 only for a try that
// met a writer), and the release that wakes a waiting writer.
int __percpu_down_read(struct percpu_rw_semaphore *sem, int try_only);
void __percpu_up_read(struct percpu_rw_semaphore *sem);
void percpu_down_write(struct percpu_rw_semaphore *sem);
void percpu_up_write(struct percpu_rw_semaphore *sem);
// Whether a writer holds or takes the semaphore or any reader is inside
// (a debugging check for code that some task must call with it held).
bool percpu_rwsem_is_locked(struct percpu_rw_semaphore *sem);
__END_C

#define percpu_init_rwsem(sem)                                                         \
	({                                                                                 \
		static struct lockdep_class_key __key;                                         \
		__percpu_init_rwsem((sem), #sem, &__key);                                      \
	})

// Read lock and unlock; no shared cache line is written while no writer is
// about. The counter changes with preemption off, so a slow-path decrement
// runs on the CPU of its increment.
static inline void percpu_down_read(struct percpu_rw_semaphore *sem)
{
	might_sleep();
	preempt_count_add(1);
	lock_acquire(&sem->rw_sem.dep_map, 0, 0, LOCKDEP_READ_SHARED, 1, nullptr, _RET_IP_);
	this_cpu_inc(*sem->read_count);
	if (unlikely(!rcu_sync_is_idle(&sem->rss)))
		__percpu_down_read(sem, 0);
	preempt_count_sub(1);
}

// 1 when the read lock was taken, 0 when a writer holds or takes it.
static inline int percpu_down_read_trylock(struct percpu_rw_semaphore *sem)
{
	int ret = 1;

	preempt_count_add(1);
	this_cpu_inc(*sem->read_count);
	if (unlikely(!rcu_sync_is_idle(&sem->rss)))
		ret = __percpu_down_read(sem, 1);
	preempt_count_sub(1);
	if (ret)
		lock_acquire(&sem->rw_sem.dep_map, 0, 1, LOCKDEP_READ_SHARED, 1, nullptr, _RET_IP_);
	return ret;
}

static inline void percpu_up_read(struct percpu_rw_semaphore *sem)
{
	preempt_count_add(1);
	if (likely(rcu_sync_is_idle(&sem->rss)))
		this_cpu_dec(*sem->read_count);
	else
		__percpu_up_read(sem);
	preempt_count_sub(1);
	lock_release(&sem->rw_sem.dep_map, 1, _RET_IP_);
}

#define percpu_rwsem_assert_held(sem) lockdep_assert_held(&(sem)->rw_sem)
