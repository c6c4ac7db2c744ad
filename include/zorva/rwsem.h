// Reader-writer semaphores: many readers or one writer; sleepers wait.
// (Interim: the interface only; the locking code supplies the semaphore.)
#pragma once

#include <zorva/types.h>
#include <zorva/compiler.h>

struct rw_semaphore {
	atomic64_t count;
};

#define __RWSEM_INITIALIZER(name) {{0}}

__BEGIN_C
void down_read(struct rw_semaphore *sem);
void up_read(struct rw_semaphore *sem);
void down_write(struct rw_semaphore *sem);
void up_write(struct rw_semaphore *sem);
__END_C
