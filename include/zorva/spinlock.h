// Spinlocks: the raw spinlock API, the ordinary spinlock wrapped around it,
// and (through <zorva/rwlock.h>) the reader-writer spinlock.
//
// Every operation goes through one out-of-line function of the lock API
// (_raw_spin_lock and its kin, kept together in the lock text), which steps
// the interrupt mask, bottom halves and preemption count, reports the
// acquisition or release to the lock validator, and runs the debug lock
// operation (owner and magic checks around the queued lock word).
#pragma once

#include <zorva/types.h>
#include <zorva/compiler.h>
#include <zorva/spinlock_types.h>
#include <asm/irqflags.h>

__BEGIN_C
void __raw_spin_lock_init(raw_spinlock_t *lock, const char *name, struct lockdep_class_key *key);

void _raw_spin_lock(raw_spinlock_t *lock) __acquires(lock);
void _raw_spin_lock_nested(raw_spinlock_t *lock, int subclass) __acquires(lock);
void _raw_spin_lock_nest_lock(raw_spinlock_t *lock, struct lockdep_map *nest_lock) __acquires(lock);
void _raw_spin_lock_bh(raw_spinlock_t *lock) __acquires(lock);
void _raw_spin_lock_irq(raw_spinlock_t *lock) __acquires(lock);
unsigned long _raw_spin_lock_irqsave(raw_spinlock_t *lock) __acquires(lock);
unsigned long _raw_spin_lock_irqsave_nested(raw_spinlock_t *lock, int subclass) __acquires(lock);
int _raw_spin_trylock(raw_spinlock_t *lock) __cond_acquires(1, lock);
int _raw_spin_trylock_bh(raw_spinlock_t *lock) __cond_acquires(1, lock);
void _raw_spin_unlock(raw_spinlock_t *lock) __releases(lock);
void _raw_spin_unlock_bh(raw_spinlock_t *lock) __releases(lock);
void _raw_spin_unlock_irq(raw_spinlock_t *lock) __releases(lock);
void _raw_spin_unlock_irqrestore(raw_spinlock_t *lock, unsigned long flags) __releases(lock);

// The debug lock operations under the API: owner and magic checks around the
// queued lock word, no preemption or validator steps.
void do_raw_spin_lock(raw_spinlock_t *lock) __acquires(lock);
int do_raw_spin_trylock(raw_spinlock_t *lock) __cond_acquires(1, lock);
void do_raw_spin_unlock(raw_spinlock_t *lock) __releases(lock);

// 1 when `addr` lies in the lock text (used to step over lock frames to the
// real caller).
int in_lock_functions(unsigned long addr);
// The lock functions' text (".spinlock.text"), as the linker script bounds it.
extern char __lock_text_start[], __lock_text_end[];
__END_C

// ---------------------------------------------------------------------------
// Raw spinlocks.

// The validator names the class after the argument expression; every call
// site has a class key of its own.
#define raw_spin_lock_init(lock)                                                       \
	do {                                                                               \
		static struct lockdep_class_key __key;                                         \
		__raw_spin_lock_init((lock), #lock, &__key);                                   \
	} while (0)

#define raw_spin_is_locked(lock) queued_spin_is_locked(&(lock)->raw_lock)
#define raw_spin_lock(lock) _raw_spin_lock(lock)
#define raw_spin_lock_nested(lock, subclass) _raw_spin_lock_nested(lock, subclass)
#define raw_spin_lock_nest_lock(lock, nest_lock) _raw_spin_lock_nest_lock(lock, &(nest_lock)->dep_map)
#define raw_spin_lock_bh(lock) _raw_spin_lock_bh(lock)
#define raw_spin_lock_irq(lock) _raw_spin_lock_irq(lock)
#define raw_spin_lock_irqsave(lock, flags)                                             \
	do {                                                                               \
		flags = _raw_spin_lock_irqsave(lock);                                          \
	} while (0)
#define raw_spin_lock_irqsave_nested(lock, flags, subclass)                            \
	do {                                                                               \
		flags = _raw_spin_lock_irqsave_nested(lock, subclass);                         \
	} while (0)
#define raw_spin_trylock(lock) _raw_spin_trylock(lock)
#define raw_spin_trylock_bh(lock) _raw_spin_trylock_bh(lock)
#define raw_spin_unlock(lock) _raw_spin_unlock(lock)
#define raw_spin_unlock_bh(lock) _raw_spin_unlock_bh(lock)
#define raw_spin_unlock_irq(lock) _raw_spin_unlock_irq(lock)
#define raw_spin_unlock_irqrestore(lock, flags) _raw_spin_unlock_irqrestore(lock, flags)

// ---------------------------------------------------------------------------
// Ordinary spinlocks: the same operations on the wrapped raw lock.

static __always_inline raw_spinlock_t *spinlock_check(spinlock_t *lock) { return &lock->rlock; }
static inline struct lockdep_map *lockdep_map_of(spinlock_t *lock) { return &lock->rlock.dep_map; }

#define spin_lock_init(_lock)                                                          \
	do {                                                                               \
		spinlock_check(_lock);                                                         \
		raw_spin_lock_init(&(_lock)->rlock);                                           \
	} while (0)

static __always_inline int spin_is_locked(spinlock_t *lock) { return raw_spin_is_locked(&lock->rlock); }

// The ordinary lock and its wrapped raw lock are one capability to the lock
// analysis: the wrappers say they take and drop `lock`, and their bodies
// (which work on lock->rlock) are exempt.
#define __spin_wrapper static __always_inline __no_lock_analysis
__spin_wrapper void spin_lock(spinlock_t *lock) __acquires(lock) { raw_spin_lock(&lock->rlock); }
__spin_wrapper void spin_lock_bh(spinlock_t *lock) __acquires(lock) { raw_spin_lock_bh(&lock->rlock); }
__spin_wrapper void spin_lock_irq(spinlock_t *lock) __acquires(lock) { raw_spin_lock_irq(&lock->rlock); }
__spin_wrapper void __spin_lock_nested(spinlock_t *lock, int subclass) __acquires(lock)
{
	raw_spin_lock_nested(&lock->rlock, subclass);
}
__spin_wrapper void __spin_lock_nest_lock(spinlock_t *lock, struct lockdep_map *nest_lock) __acquires(lock)
{
	_raw_spin_lock_nest_lock(&lock->rlock, nest_lock);
}
__spin_wrapper unsigned long __spin_lock_irqsave(spinlock_t *lock) __acquires(lock)
{
	return _raw_spin_lock_irqsave(&lock->rlock);
}
__spin_wrapper unsigned long __spin_lock_irqsave_nested(spinlock_t *lock, int subclass) __acquires(lock)
{
	return _raw_spin_lock_irqsave_nested(&lock->rlock, subclass);
}
__spin_wrapper int spin_trylock(spinlock_t *lock) __cond_acquires(1, lock)
{
	return raw_spin_trylock(&lock->rlock);
}
__spin_wrapper int spin_trylock_bh(spinlock_t *lock) __cond_acquires(1, lock)
{
	return raw_spin_trylock_bh(&lock->rlock);
}
__spin_wrapper void spin_unlock(spinlock_t *lock) __releases(lock) { raw_spin_unlock(&lock->rlock); }
__spin_wrapper void spin_unlock_bh(spinlock_t *lock) __releases(lock) { raw_spin_unlock_bh(&lock->rlock); }
__spin_wrapper void spin_unlock_irq(spinlock_t *lock) __releases(lock) { raw_spin_unlock_irq(&lock->rlock); }
__spin_wrapper void spin_unlock_irqrestore(spinlock_t *lock, unsigned long flags) __releases(lock)
{
	raw_spin_unlock_irqrestore(&lock->rlock, flags);
}
#undef __spin_wrapper
#define spin_lock_nested(lock, subclass) __spin_lock_nested(lock, subclass)
#define spin_lock_nest_lock(lock, nest_lock) __spin_lock_nest_lock(lock, &(nest_lock)->dep_map)
#define spin_lock_irqsave(lock, flags)                                                 \
	do {                                                                               \
		flags = __spin_lock_irqsave(lock);                                             \
	} while (0)
#define spin_lock_irqsave_nested(lock, flags, subclass)                                \
	do {                                                                               \
		flags = __spin_lock_irqsave_nested(lock, subclass);                            \
	} while (0)

#include <zorva/rwlock.h>
