// The architecture's lock words: the queued spinlock and the queued
// reader-writer lock built on it, their uncontended paths, and the
// wait-for-event idiom their slow paths wait with.
//
// The atomics are the compiler's __atomic builtins, which come out as
// exclusive load/store sequences (LDAXR/STLXR) for this build's
// instruction set.
#pragma once

#include <zorva/types.h>
#include <zorva/compiler.h>

// ---------------------------------------------------------------------------
// Waiting for a word to change.

// Waits until *ptr may no longer hold `old`: arms the exclusive monitor on
// the word and sleeps in WFE, so that a store to it by another CPU (or the
// timer's event stream, or an exception return) wakes the CPU. It may return
// early; the caller re-reads and re-tests.
#ifndef TALVEK_HOST
#define __ARCH_CMPWAIT(sz, w, ldx)                                                 \
	static __always_inline void __cmpwait_##sz(volatile void *ptr, unsigned long old) \
	{                                                                              \
		unsigned long tmp;                                                         \
		__asm__ __volatile__("	sevl\n"                                             \
		                     "	wfe\n"                                              \
		                     "	" #ldx "\t%" #w "[tmp], %[v]\n"                    \
		                     "	eor\t%" #w "[tmp], %" #w "[tmp], %" #w "[old]\n"   \
		                     "	cbnz\t%" #w "[tmp], 1f\n"                          \
		                     "	wfe\n"                                              \
		                     "1:"                                                   \
		                     : [tmp] "=&r"(tmp), [v] "+Q"(*(volatile u##sz *)ptr)   \
		                     : [old] "r"(old)                                       \
		                     : "memory");                                           \
	}

__ARCH_CMPWAIT(8, w, ldxrb)
__ARCH_CMPWAIT(16, w, ldxrh)
__ARCH_CMPWAIT(32, w, ldxr)
__ARCH_CMPWAIT(64, x, ldxr)
#undef __ARCH_CMPWAIT
#else
// Host unit tests: re-reading the word is the wait.
#define __ARCH_CMPWAIT(sz)                                                         \
	static __always_inline void __cmpwait_##sz(volatile void *ptr, unsigned long old) \
	{                                                                              \
		(void)__atomic_load_n((volatile u##sz *)ptr, __ATOMIC_RELAXED);            \
		(void)old;                                                                 \
	}
__ARCH_CMPWAIT(8)
__ARCH_CMPWAIT(16)
__ARCH_CMPWAIT(32)
__ARCH_CMPWAIT(64)
#undef __ARCH_CMPWAIT
#endif

#ifdef __cplusplus
template <class T> static __always_inline void __cmpwait(volatile T *ptr, T old)
{
	static_assert(sizeof(T) == 1 || sizeof(T) == 2 || sizeof(T) == 4 || sizeof(T) == 8);
	if constexpr (sizeof(T) == 1)
		__cmpwait_8(ptr, (unsigned long)old);
	else if constexpr (sizeof(T) == 2)
		__cmpwait_16(ptr, (unsigned long)old);
	else if constexpr (sizeof(T) == 4)
		__cmpwait_32(ptr, (unsigned long)old);
	else
		__cmpwait_64(ptr, (unsigned long)old);
}

// Loads *ptr with acquire order until cond(value) holds; returns that value.
template <class T, class Cond>
static __always_inline T smp_cond_load_acquire(T *ptr, Cond cond)
{
	for (;;) {
		T val = __atomic_load_n(ptr, __ATOMIC_ACQUIRE);
		if (cond(val))
			return val;
		__cmpwait((volatile T *)ptr, val);
	}
}

// The same without ordering beyond the final load.
template <class T, class Cond>
static __always_inline T smp_cond_load_relaxed(T *ptr, Cond cond)
{
	for (;;) {
		T val = __atomic_load_n(ptr, __ATOMIC_RELAXED);
		if (cond(val))
			return val;
		__cmpwait((volatile T *)ptr, val);
	}
}
#endif

// ---------------------------------------------------------------------------
// Queued spinlock word (little-endian):
//   bits  0- 7  locked byte: 1 while held
//   bits  8-15  pending byte: 1 while one waiter spins without a queue node
//   bits 16-17  tail index: the last queued CPU's node (0-3)
//   bits 18-31  tail CPU: CPU number + 1 of the last queued waiter, 0 = none
// The lower halfword (locked + pending) and the upper one (the tail) are also
// accessed as units of their own.
typedef struct qspinlock {
	union {
		u32 val;
		struct {
			u8 locked;
			u8 pending;
		};
		struct {
			u16 locked_pending;
			u16 tail;
		};
	};
} arch_spinlock_t;

#define __ARCH_SPIN_LOCK_UNLOCKED {{.val = 0}}

#define _Q_LOCKED_OFFSET 0
#define _Q_LOCKED_VAL (1U << _Q_LOCKED_OFFSET)
#define _Q_LOCKED_MASK 0xffU
#define _Q_PENDING_OFFSET 8
#define _Q_PENDING_VAL (1U << _Q_PENDING_OFFSET)
#define _Q_PENDING_MASK 0xff00U
#define _Q_LOCKED_PENDING_MASK (_Q_LOCKED_MASK | _Q_PENDING_MASK)
#define _Q_TAIL_IDX_OFFSET 16
#define _Q_TAIL_IDX_MASK (3U << _Q_TAIL_IDX_OFFSET)
#define _Q_TAIL_CPU_OFFSET 18
#define _Q_TAIL_CPU_MASK (0x3fffU << _Q_TAIL_CPU_OFFSET)
#define _Q_TAIL_OFFSET _Q_TAIL_IDX_OFFSET
#define _Q_TAIL_MASK (_Q_TAIL_IDX_MASK | _Q_TAIL_CPU_MASK)

__BEGIN_C
void queued_spin_lock_slowpath(struct qspinlock *lock, u32 val);
__END_C

static __always_inline int queued_spin_is_locked(struct qspinlock *lock)
{
	return __atomic_load_n(&lock->val, __ATOMIC_RELAXED) != 0;
}

static __always_inline bool queued_spin_cmpxchg_acquire(struct qspinlock *lock, u32 *old, u32 newval)
{
	return __atomic_compare_exchange_n(&lock->val, old, newval, false, __ATOMIC_ACQUIRE,
	                                   __ATOMIC_RELAXED);
}

static __always_inline int queued_spin_trylock(struct qspinlock *lock)
{
	u32 val = 0;
	if (__atomic_load_n(&lock->val, __ATOMIC_RELAXED))
		return 0;
	return queued_spin_cmpxchg_acquire(lock, &val, _Q_LOCKED_VAL);
}

static __always_inline void queued_spin_lock(struct qspinlock *lock)
{
	u32 val = 0;
	if (likely(queued_spin_cmpxchg_acquire(lock, &val, _Q_LOCKED_VAL)))
		return;
	queued_spin_lock_slowpath(lock, val);
}

static __always_inline void queued_spin_unlock(struct qspinlock *lock)
{
	__atomic_store_n(&lock->locked, 0, __ATOMIC_RELEASE);
}

// ---------------------------------------------------------------------------
// Queued reader-writer lock: the count word holds the writer byte (0xff =
// write-locked), the writer-waiting bit and the readers in units of 0x200;
// `wait_lock` queues the slow-path readers and writers in arrival order.
typedef struct qrwlock {
	union {
		u32 cnts;
		struct {
			u8 wlocked;
			u8 __lstate[3];
		};
	};
	arch_spinlock_t wait_lock;
} arch_rwlock_t;

#define __ARCH_RW_LOCK_UNLOCKED {{.cnts = 0}, __ARCH_SPIN_LOCK_UNLOCKED}

#define _QW_WAITING 0x100U
#define _QW_LOCKED 0x0ffU
#define _QW_WMASK 0x1ffU
#define _QR_SHIFT 9
#define _QR_BIAS (1U << _QR_SHIFT)

__BEGIN_C
void queued_read_lock_slowpath(struct qrwlock *lock);
void queued_write_lock_slowpath(struct qrwlock *lock);
__END_C

static __always_inline int queued_read_trylock(struct qrwlock *lock)
{
	if (__atomic_load_n(&lock->cnts, __ATOMIC_RELAXED) & _QW_WMASK)
		return 0;
	u32 cnts = __atomic_add_fetch(&lock->cnts, _QR_BIAS, __ATOMIC_ACQUIRE);
	if (likely(!(cnts & _QW_WMASK)))
		return 1;
	__atomic_sub_fetch(&lock->cnts, _QR_BIAS, __ATOMIC_RELAXED);
	return 0;
}

static __always_inline int queued_write_trylock(struct qrwlock *lock)
{
	u32 cnts = __atomic_load_n(&lock->cnts, __ATOMIC_RELAXED);
	if (cnts)
		return 0;
	return __atomic_compare_exchange_n(&lock->cnts, &cnts, _QW_LOCKED, false, __ATOMIC_ACQUIRE,
	                                   __ATOMIC_RELAXED);
}

static __always_inline void queued_read_lock(struct qrwlock *lock)
{
	u32 cnts = __atomic_add_fetch(&lock->cnts, _QR_BIAS, __ATOMIC_ACQUIRE);
	if (likely(!(cnts & _QW_WMASK)))
		return;
	queued_read_lock_slowpath(lock);
}

static __always_inline void queued_write_lock(struct qrwlock *lock)
{
	u32 cnts = 0;
	if (likely(__atomic_compare_exchange_n(&lock->cnts, &cnts, _QW_LOCKED, false,
	                                       __ATOMIC_ACQUIRE, __ATOMIC_RELAXED)))
		return;
	queued_write_lock_slowpath(lock);
}

static __always_inline void queued_read_unlock(struct qrwlock *lock)
{
	__atomic_sub_fetch(&lock->cnts, _QR_BIAS, __ATOMIC_RELEASE);
}

static __always_inline void queued_write_unlock(struct qrwlock *lock)
{
	__atomic_store_n(&lock->wlocked, 0, __ATOMIC_RELEASE);
}
