// The out-of-line spinlock and rwlock API. Every lock operation of the kernel
// comes through one of these functions, all kept in the lock text so that a
// sampled or sleeping address inside them can be stepped over to the real
// caller (in_lock_functions).
//
// Each acquisition first steps the context (interrupts or bottom halves off,
// preemption count up), then reports to the validator, then takes the lock
// through the debug lock operation; each release reports first, unlocks, and
// undoes the context step last. The caller's return address is the "ip" the
// validator records.
#include <zorva/spinlock.h>
#include <zorva/lockdep.h>
#include <zorva/bottom_half.h>
#include <zorva/sched.h>
#include <asm/irqflags.h>

namespace {

// The three lock kinds differ in the record, the debug lock operations and
// the validator's read mode; the context steps are common to all.
struct spin_kind {
	using lock_t = raw_spinlock_t;
	static constexpr int read = LOCKDEP_READ_EXCLUSIVE;
	static __always_inline __no_lock_analysis void lock(lock_t *l) { do_raw_spin_lock(l); }
	static __always_inline __no_lock_analysis int trylock(lock_t *l) { return do_raw_spin_trylock(l); }
	static __always_inline __no_lock_analysis void unlock(lock_t *l) { do_raw_spin_unlock(l); }
};

struct read_kind {
	using lock_t = rwlock_t;
	static constexpr int read = LOCKDEP_READ_RECURSIVE;
	static __always_inline void lock(lock_t *l) { do_raw_read_lock(l); }
	static __always_inline int trylock(lock_t *l) { return do_raw_read_trylock(l); }
	static __always_inline void unlock(lock_t *l) { do_raw_read_unlock(l); }
};

struct write_kind {
	using lock_t = rwlock_t;
	static constexpr int read = LOCKDEP_READ_EXCLUSIVE;
	static __always_inline void lock(lock_t *l) { do_raw_write_lock(l); }
	static __always_inline int trylock(lock_t *l) { return do_raw_write_trylock(l); }
	static __always_inline void unlock(lock_t *l) { do_raw_write_unlock(l); }
};

// Validator report and lock, common tail of every acquisition.
template <class K>
__always_inline void acquire(typename K::lock_t *l, unsigned long ip, unsigned int subclass = 0,
                             struct lockdep_map *nest_lock = nullptr)
{
	lock_acquire(&l->dep_map, subclass, 0, K::read, 1, nest_lock, ip);
	K::lock(l);
}

// Validator report and unlock, common head of every release.
template <class K> __always_inline void release(typename K::lock_t *l, unsigned long ip)
{
	lock_release(&l->dep_map, 1, ip);
	K::unlock(l);
}

template <class K>
__always_inline void lock_plain(typename K::lock_t *l, unsigned long ip, unsigned int subclass = 0,
                                struct lockdep_map *nest_lock = nullptr)
{
	preempt_count_add(1);
	acquire<K>(l, ip, subclass, nest_lock);
}

template <class K> __always_inline void lock_bh(typename K::lock_t *l, unsigned long ip)
{
	__local_bh_disable_ip(ip, SOFTIRQ_LOCK_OFFSET);
	acquire<K>(l, ip);
}

template <class K> __always_inline void lock_irq(typename K::lock_t *l, unsigned long ip)
{
	arch_local_irq_disable();
	trace_hardirqs_off();
	preempt_count_add(1);
	acquire<K>(l, ip);
}

template <class K>
__always_inline unsigned long lock_irqsave(typename K::lock_t *l, unsigned long ip,
                                           unsigned int subclass = 0)
{
	unsigned long flags = arch_local_irq_save();
	trace_hardirqs_off();
	preempt_count_add(1);
	acquire<K>(l, ip, subclass);
	return flags;
}

template <class K> __always_inline int trylock(typename K::lock_t *l, unsigned long ip)
{
	preempt_count_add(1);
	if (K::trylock(l)) {
		lock_acquire(&l->dep_map, 0, 1, K::read, 1, nullptr, ip);
		return 1;
	}
	preempt_count_sub(1);
	return 0;
}

// Releases never reschedule: there is no preemption point on unlock.
template <class K> __always_inline void unlock_plain(typename K::lock_t *l, unsigned long ip)
{
	release<K>(l, ip);
	preempt_count_sub(1);
}

template <class K> __always_inline void unlock_bh(typename K::lock_t *l, unsigned long ip)
{
	release<K>(l, ip);
	__local_bh_enable_ip(ip, SOFTIRQ_LOCK_OFFSET);
}

template <class K> __always_inline void unlock_irq(typename K::lock_t *l, unsigned long ip)
{
	release<K>(l, ip);
	trace_hardirqs_on();
	arch_local_irq_enable();
	preempt_count_sub(1);
}

// The validator hears of the interrupt state on the side where interrupts
// are masked: before unmasking, or after restoring a masked state.
template <class K>
__always_inline void unlock_irqrestore(typename K::lock_t *l, unsigned long flags, unsigned long ip)
{
	release<K>(l, ip);
	if (!arch_irqs_disabled_flags(flags)) {
		trace_hardirqs_on();
		arch_local_irq_restore(flags);
	} else {
		arch_local_irq_restore(flags);
		trace_hardirqs_off();
	}
	preempt_count_sub(1);
}

} // namespace

extern "C" {

// --- spinlocks -------------------------------------------------------------

noinline __lock_text __no_lock_analysis void _raw_spin_lock(raw_spinlock_t *lock)
{
	lock_plain<spin_kind>(lock, _RET_IP_);
}

noinline __lock_text __no_lock_analysis void _raw_spin_lock_nested(raw_spinlock_t *lock, int subclass)
{
	lock_plain<spin_kind>(lock, _RET_IP_, subclass);
}

noinline __lock_text __no_lock_analysis void _raw_spin_lock_nest_lock(raw_spinlock_t *lock, struct lockdep_map *nest_lock)
{
	lock_plain<spin_kind>(lock, _RET_IP_, 0, nest_lock);
}

noinline __lock_text __no_lock_analysis void _raw_spin_lock_bh(raw_spinlock_t *lock)
{
	lock_bh<spin_kind>(lock, _RET_IP_);
}

noinline __lock_text __no_lock_analysis void _raw_spin_lock_irq(raw_spinlock_t *lock)
{
	lock_irq<spin_kind>(lock, _RET_IP_);
}

noinline __lock_text __no_lock_analysis unsigned long _raw_spin_lock_irqsave(raw_spinlock_t *lock)
{
	return lock_irqsave<spin_kind>(lock, _RET_IP_);
}

noinline __lock_text __no_lock_analysis unsigned long _raw_spin_lock_irqsave_nested(raw_spinlock_t *lock, int subclass)
{
	return lock_irqsave<spin_kind>(lock, _RET_IP_, subclass);
}

noinline __lock_text __no_lock_analysis int _raw_spin_trylock(raw_spinlock_t *lock)
{
	return trylock<spin_kind>(lock, _RET_IP_);
}

// Bottom halves off in place of the preemption count; on again on failure.
noinline __lock_text __no_lock_analysis int _raw_spin_trylock_bh(raw_spinlock_t *lock)
{
	unsigned long ip = _RET_IP_;
	__local_bh_disable_ip(ip, SOFTIRQ_LOCK_OFFSET);
	if (do_raw_spin_trylock(lock)) {
		lock_acquire(&lock->dep_map, 0, 1, spin_kind::read, 1, nullptr, ip);
		return 1;
	}
	__local_bh_enable_ip(ip, SOFTIRQ_LOCK_OFFSET);
	return 0;
}

noinline __lock_text __no_lock_analysis void _raw_spin_unlock(raw_spinlock_t *lock)
{
	unlock_plain<spin_kind>(lock, _RET_IP_);
}

noinline __lock_text __no_lock_analysis void _raw_spin_unlock_bh(raw_spinlock_t *lock)
{
	unlock_bh<spin_kind>(lock, _RET_IP_);
}

noinline __lock_text __no_lock_analysis void _raw_spin_unlock_irq(raw_spinlock_t *lock)
{
	unlock_irq<spin_kind>(lock, _RET_IP_);
}

noinline __lock_text __no_lock_analysis void _raw_spin_unlock_irqrestore(raw_spinlock_t *lock, unsigned long flags)
{
	unlock_irqrestore<spin_kind>(lock, flags, _RET_IP_);
}

// --- reader side of rwlocks ------------------------------------------------

noinline __lock_text __no_lock_analysis void _raw_read_lock(rwlock_t *lock)
{
	lock_plain<read_kind>(lock, _RET_IP_);
}

noinline __lock_text __no_lock_analysis void _raw_read_lock_bh(rwlock_t *lock)
{
	lock_bh<read_kind>(lock, _RET_IP_);
}

noinline __lock_text __no_lock_analysis void _raw_read_lock_irq(rwlock_t *lock)
{
	lock_irq<read_kind>(lock, _RET_IP_);
}

noinline __lock_text __no_lock_analysis unsigned long _raw_read_lock_irqsave(rwlock_t *lock)
{
	return lock_irqsave<read_kind>(lock, _RET_IP_);
}

noinline __lock_text __no_lock_analysis int _raw_read_trylock(rwlock_t *lock)
{
	return trylock<read_kind>(lock, _RET_IP_);
}

noinline __lock_text __no_lock_analysis void _raw_read_unlock(rwlock_t *lock)
{
	unlock_plain<read_kind>(lock, _RET_IP_);
}

noinline __lock_text __no_lock_analysis void _raw_read_unlock_bh(rwlock_t *lock)
{
	unlock_bh<read_kind>(lock, _RET_IP_);
}

noinline __lock_text __no_lock_analysis void _raw_read_unlock_irq(rwlock_t *lock)
{
	unlock_irq<read_kind>(lock, _RET_IP_);
}

noinline __lock_text __no_lock_analysis void _raw_read_unlock_irqrestore(rwlock_t *lock, unsigned long flags)
{
	unlock_irqrestore<read_kind>(lock, flags, _RET_IP_);
}

// --- writer side of rwlocks ------------------------------------------------

noinline __lock_text __no_lock_analysis void _raw_write_lock(rwlock_t *lock)
{
	lock_plain<write_kind>(lock, _RET_IP_);
}

noinline __lock_text __no_lock_analysis void _raw_write_lock_bh(rwlock_t *lock)
{
	lock_bh<write_kind>(lock, _RET_IP_);
}

noinline __lock_text __no_lock_analysis void _raw_write_lock_irq(rwlock_t *lock)
{
	lock_irq<write_kind>(lock, _RET_IP_);
}

noinline __lock_text __no_lock_analysis unsigned long _raw_write_lock_irqsave(rwlock_t *lock)
{
	return lock_irqsave<write_kind>(lock, _RET_IP_);
}

noinline __lock_text __no_lock_analysis int _raw_write_trylock(rwlock_t *lock)
{
	return trylock<write_kind>(lock, _RET_IP_);
}

noinline __lock_text __no_lock_analysis void _raw_write_unlock(rwlock_t *lock)
{
	unlock_plain<write_kind>(lock, _RET_IP_);
}

noinline __lock_text __no_lock_analysis void _raw_write_unlock_bh(rwlock_t *lock)
{
	unlock_bh<write_kind>(lock, _RET_IP_);
}

noinline __lock_text __no_lock_analysis void _raw_write_unlock_irq(rwlock_t *lock)
{
	unlock_irq<write_kind>(lock, _RET_IP_);
}

noinline __lock_text __no_lock_analysis void _raw_write_unlock_irqrestore(rwlock_t *lock, unsigned long flags)
{
	unlock_irqrestore<write_kind>(lock, flags, _RET_IP_);
}

// --- lock text -------------------------------------------------------------

int in_lock_functions(unsigned long addr)
{
	return addr >= (unsigned long)__lock_text_start && addr < (unsigned long)__lock_text_end;
}

} // extern "C"
