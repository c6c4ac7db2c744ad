// Read-mostly reader-writer semaphores: a reader that finds no writer only
// counts itself in; a writer raises its flag (new readers then wait), waits
// until the readers inside have left, and releases everyone when done.
#include <zorva/percpu-rwsem.h>
#include <zorva/sched.h>
#include <asm/sysreg.h>

extern "C" {

void percpu_down_read(struct percpu_rw_semaphore *sem)
{
	for (;;) {
		__atomic_add_fetch(&sem->readers, 1, __ATOMIC_SEQ_CST);
		// Ordered against the writer's flag-then-count: one of the two
		// sees the other.
		if (!__atomic_load_n(&sem->writer, __ATOMIC_SEQ_CST))
			return;
		percpu_up_read(sem);
		wait_event(sem->waiters, !__atomic_load_n(&sem->writer, __ATOMIC_SEQ_CST));
	}
}

void percpu_up_read(struct percpu_rw_semaphore *sem)
{
	if (__atomic_sub_fetch(&sem->readers, 1, __ATOMIC_SEQ_CST) == 0 &&
	    __atomic_load_n(&sem->writer, __ATOMIC_SEQ_CST))
		wake_up_all(&sem->waiters);
}

void percpu_down_write(struct percpu_rw_semaphore *sem)
{
	mutex_lock(&sem->writer_lock);
	__atomic_store_n(&sem->writer, 1, __ATOMIC_SEQ_CST);
	wait_event(sem->waiters, __atomic_load_n(&sem->readers, __ATOMIC_SEQ_CST) == 0);
}

void percpu_up_write(struct percpu_rw_semaphore *sem)
{
	__atomic_store_n(&sem->writer, 0, __ATOMIC_SEQ_CST);
	wake_up_all(&sem->waiters);
	mutex_unlock(&sem->writer_lock);
}

bool percpu_rwsem_write_side(struct percpu_rw_semaphore *sem)
{
	return __atomic_load_n(&sem->writer, __ATOMIC_RELAXED);
}

}
