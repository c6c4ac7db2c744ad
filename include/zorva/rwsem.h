// Reader-writer semaphores: many readers or one writer; sleepers wait.
#pragma once

#include <zorva/types.h>
#include <zorva/compiler.h>

struct rw_semaphore {
	atomic64_t count;
};

__BEGIN_C
void down_read(struct rw_semaphore *sem);
void up_read(struct rw_semaphore *sem);
__END_C
