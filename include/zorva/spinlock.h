// Spinlocks and read-write spinlocks.
// (Interim implementation: a plain test-and-set lock with the interface the
// rest of the kernel uses; the debug locks with validator calls replace it.)
#pragma once

#include <zorva/types.h>
#include <zorva/compiler.h>
#include <asm/irqflags.h>

typedef struct raw_spinlock {
	volatile u32 locked;
} raw_spinlock_t;

typedef raw_spinlock_t spinlock_t;

#define __RAW_SPIN_LOCK_UNLOCKED(name) {0}
#define DEFINE_RAW_SPINLOCK(x) raw_spinlock_t x = __RAW_SPIN_LOCK_UNLOCKED(x)
#define DEFINE_SPINLOCK(x) spinlock_t x = __RAW_SPIN_LOCK_UNLOCKED(x)

static inline void raw_spin_lock_init(raw_spinlock_t *l) { l->locked = 0; }
static inline void raw_spin_lock(raw_spinlock_t *l)
{
	while (__atomic_exchange_n(&l->locked, 1, __ATOMIC_ACQUIRE))
		while (__atomic_load_n(&l->locked, __ATOMIC_RELAXED))
			;
}
static inline int raw_spin_trylock(raw_spinlock_t *l)
{
	return !__atomic_exchange_n(&l->locked, 1, __ATOMIC_ACQUIRE);
}
static inline void raw_spin_unlock(raw_spinlock_t *l) { __atomic_store_n(&l->locked, 0, __ATOMIC_RELEASE); }
#define raw_spin_lock_irqsave(l, flags)           \
	do {                                          \
		flags = arch_local_irq_save();            \
		raw_spin_lock(l);                         \
	} while (0)
static inline void raw_spin_unlock_irqrestore(raw_spinlock_t *l, unsigned long flags)
{
	raw_spin_unlock(l);
	arch_local_irq_restore(flags);
}
#define spin_lock_init raw_spin_lock_init
#define spin_lock raw_spin_lock
#define spin_trylock raw_spin_trylock
#define spin_unlock raw_spin_unlock
#define spin_lock_irqsave raw_spin_lock_irqsave
#define spin_unlock_irqrestore raw_spin_unlock_irqrestore
