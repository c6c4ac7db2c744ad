// The per-CPU read-write semaphores' slow paths and writers. A reader that
// finds the fast path closed (rcu_sync not idle) orders its counter
// increment before reading readers_block; the writer orders its setting of
// readers_block before summing the counters: either the reader sees the
// block and backs out, or the writer's sum includes the reader. Backed-out
// readers queue on the embedded rw-semaphore behind the writer.
#include <zorva/percpu-rwsem.h>
#include <zorva/cpumask.h>
#include <zorva/bug.h>
#include <zorva/errno.h>

namespace {

unsigned int readers_sum(struct percpu_rw_semaphore *sem)
{
	unsigned int sum = 0;
	int cpu;

	// Single counters may wrap (a reader leaving on another CPU); the
	// sum does not.
	for_each_possible_cpu(cpu)
		sum += READ_ONCE(*per_cpu_ptr(sem->read_count, cpu));
	return sum;
}

// Whether no reader is inside; the readers' critical sections are then
// ordered before the writer's.
bool readers_gone(struct percpu_rw_semaphore *sem)
{
	if (readers_sum(sem) != 0)
		return false;
	__atomic_thread_fence(__ATOMIC_SEQ_CST);
	return true;
}

} // namespace

extern "C" {

int __percpu_init_rwsem(struct percpu_rw_semaphore *sem, const char *name, struct lockdep_class_key *key)
{
	sem->read_count = alloc_percpu(unsigned int);
	if (unlikely(!sem->read_count))
		return -ENOMEM;
	rcu_sync_setup(&sem->rss, RCU_SCHED_SYNC);
	__init_rwsem(&sem->rw_sem, name, key);
	sem->writer = nullptr;
	sem->readers_block = 0;
	return 0;
}

void percpu_free_rwsem(struct percpu_rw_semaphore *sem)
{
	if (!sem->read_count)
		return;
	rcu_sync_teardown(&sem->rss);
	free_percpu(sem->read_count);
	sem->read_count = nullptr;
}

int __percpu_down_read(struct percpu_rw_semaphore *sem, int try_only)
{
	__atomic_thread_fence(__ATOMIC_SEQ_CST);
	if (likely(!__atomic_load_n(&sem->readers_block, __ATOMIC_ACQUIRE)))
		return 1;

	// A writer is about: leave again (waking it), then wait behind it.
	__percpu_up_read(sem);
	if (try_only)
		return 0;
	preempt_enable_no_resched();
	down_read_non_owner(&sem->rw_sem);
	this_cpu_inc(*sem->read_count);
	up_read_non_owner(&sem->rw_sem);
	preempt_disable();
	return 1;
}

void __percpu_up_read(struct percpu_rw_semaphore *sem)
{
	// The critical section is visible before a writer can see the count
	// drop.
	__atomic_thread_fence(__ATOMIC_SEQ_CST);
	this_cpu_dec(*sem->read_count);
	rcu_read_lock();
	// The decrement before the look at the writer, pairing with the
	// writer's publish-then-sum: either it sees the decrement or it is
	// seen and woken.
	__atomic_thread_fence(__ATOMIC_SEQ_CST);
	struct task_struct *writer = __atomic_load_n(&sem->writer, __ATOMIC_ACQUIRE);
	if (writer)
		wake_up_process(writer);
	rcu_read_unlock();
}

void percpu_down_write(struct percpu_rw_semaphore *sem)
{
	rcu_sync_writer_enter(&sem->rss);
	down_write(&sem->rw_sem);
	WRITE_ONCE(sem->readers_block, 1);
	__atomic_thread_fence(__ATOMIC_SEQ_CST);
	WARN_ON(current->exit_state & (EXIT_ZOMBIE | EXIT_DEAD));
	__atomic_store_n(&sem->writer, current, __ATOMIC_RELEASE);
	for (;;) {
		set_current_state(TASK_UNINTERRUPTIBLE);
		if (readers_gone(sem))
			break;
		schedule();
	}
	WRITE_ONCE(sem->writer, nullptr);
	__set_current_state(TASK_RUNNING);
}

void percpu_up_write(struct percpu_rw_semaphore *sem)
{
	__atomic_store_n(&sem->readers_block, 0, __ATOMIC_RELEASE);
	up_write(&sem->rw_sem);
	rcu_sync_writer_exit(&sem->rss);
}

bool percpu_rwsem_is_locked(struct percpu_rw_semaphore *sem)
{
	return READ_ONCE(sem->readers_block) || readers_sum(sem) != 0;
}

}
