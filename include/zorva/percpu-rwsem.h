// Reader-writer semaphores for read-mostly locks: readers only count
// themselves in while no writer is about; a writer stops new readers,
// waits for those inside to leave, and has the lock alone. Readers and
// writers may sleep.
#pragma once

#include <zorva/types.h>
#include <zorva/compiler.h>
#include <zorva/mutex.h>
#include <zorva/wait.h>

struct percpu_rw_semaphore {
	int readers;			// readers inside (atomic)
	int writer;			// a writer holds or wants the lock
	struct waitqueue_head waiters;	// readers held off, and the writer
	struct mutex writer_lock;	// one writer at a time
};

#define __PERCPU_RWSEM_INITIALIZER(name)                                       \
	{0, 0, __WAITQUEUE_HEAD_INITIALIZER((name).waiters), __MUTEX_INITIALIZER((name).writer_lock)}
#define DEFINE_PERCPU_RWSEM(name) struct percpu_rw_semaphore name = __PERCPU_RWSEM_INITIALIZER(name)

__BEGIN_C
void percpu_down_read(struct percpu_rw_semaphore *sem);
void percpu_up_read(struct percpu_rw_semaphore *sem);
void percpu_down_write(struct percpu_rw_semaphore *sem);
void percpu_up_write(struct percpu_rw_semaphore *sem);
// Whether a writer holds the lock or waits for it.
bool percpu_rwsem_write_side(struct percpu_rw_semaphore *sem);
__END_C
