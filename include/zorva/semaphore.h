// Counting semaphores.
// (Interim: the counting interface without sleeping; the full semaphore with
// its wait list replaces it.)
#pragma once

#include <zorva/types.h>
#include <zorva/spinlock.h>

struct semaphore {
	raw_spinlock_t lock;
	unsigned int count;
	struct list_head wait_list;
};

#define __SEMAPHORE_INITIALIZER(name, n) {__RAW_SPIN_LOCK_UNLOCKED((name).lock), n, {&(name).wait_list, &(name).wait_list}}
#define DEFINE_SEMAPHORE(name) struct semaphore name = __SEMAPHORE_INITIALIZER(name, 1)

__BEGIN_C
void sema_init(struct semaphore *sem, int val);
void down(struct semaphore *sem);
int down_trylock(struct semaphore *sem);
void up(struct semaphore *sem);
__END_C
