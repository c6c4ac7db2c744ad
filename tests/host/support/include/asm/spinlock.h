// The lock words on the host: a plain word taken with the compiler's
// atomics, so that host tests may also run kernel code on several threads.
#pragma once

#include <zorva/types.h>
#include <zorva/compiler.h>

typedef struct qspinlock {
	u32 val;
} arch_spinlock_t;

#define __ARCH_SPIN_LOCK_UNLOCKED {.val = 0}

static inline int queued_spin_is_locked(struct qspinlock *lock)
{
	return __atomic_load_n(&lock->val, __ATOMIC_RELAXED) != 0;
}

typedef struct qrwlock {
	u32 cnts;
	arch_spinlock_t wait_lock;
} arch_rwlock_t;

#define __ARCH_RW_LOCK_UNLOCKED {0, __ARCH_SPIN_LOCK_UNLOCKED}
