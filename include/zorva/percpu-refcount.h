// Per-CPU reference counts: while the object is live, gets and puts touch
// only the current CPU's counter; when its owner kills it, the counters
// collapse into one shared atomic count (after an RCU-sched grace period,
// when no CPU can still be inside a per-CPU get or put), so that the last
// put is seen and the release function runs exactly once.
#pragma once

#include <zorva/types.h>
#include <zorva/compiler.h>
#include <zorva/gfp.h>
#include <zorva/percpu.h>
#include <zorva/rcupdate.h>

struct percpu_ref;
typedef void(percpu_ref_func_t)(struct percpu_ref *);

// Flags in the low bits of percpu_count_ptr.
#define __PERCPU_REF_ATOMIC 1UL
#define __PERCPU_REF_DEAD 2UL
#define __PERCPU_REF_ATOMIC_DEAD (__PERCPU_REF_ATOMIC | __PERCPU_REF_DEAD)

// Initialisation flags: start (and stay) in atomic mode; start killed with
// a count of 0.
#define PERCPU_REF_INIT_ATOMIC 1U
#define PERCPU_REF_INIT_DEAD 2U

struct percpu_ref {
	// In per-CPU mode biased by 2^63 so that it cannot reach 0 while the
	// per-CPU counters are in use; in atomic mode the true count.
	atomic64_t count;
	// The per-CPU counters' address with the ATOMIC and DEAD flags.
	unsigned long percpu_count_ptr;
	percpu_ref_func_t *release;
	// Set while a switch to atomic mode is in flight.
	percpu_ref_func_t *confirm_switch;
	bool force_atomic : 1;
	struct rcu_head rcu;
};

__BEGIN_C
int percpu_ref_init(struct percpu_ref *ref, percpu_ref_func_t *release, unsigned int flags, gfp_t gfp);
void percpu_ref_exit(struct percpu_ref *ref);
void percpu_ref_switch_to_atomic(struct percpu_ref *ref, percpu_ref_func_t *confirm_switch);
// May sleep: returns once the switch is confirmed.
void percpu_ref_switch_to_atomic_sync(struct percpu_ref *ref);
void percpu_ref_switch_to_percpu(struct percpu_ref *ref);
void percpu_ref_kill_and_confirm(struct percpu_ref *ref, percpu_ref_func_t *confirm_kill);
void percpu_ref_reinit(struct percpu_ref *ref);
// The confirmation of a switch whose caller gave none.
void percpu_ref_noop_confirm_switch(struct percpu_ref *ref);
__END_C

static inline void percpu_ref_kill(struct percpu_ref *ref) { percpu_ref_kill_and_confirm(ref, nullptr); }

// The per-CPU counters when the reference is in per-CPU mode (neither flag
// set), else null. One read of the word decides for the whole operation.
static __always_inline unsigned long __percpu *__ref_is_percpu(struct percpu_ref *ref)
{
	unsigned long word = READ_ONCE(ref->percpu_count_ptr);

	if (unlikely(word & __PERCPU_REF_ATOMIC_DEAD))
		return nullptr;
	return (unsigned long __percpu *)word;
}

static inline void percpu_ref_get_many(struct percpu_ref *ref, unsigned long nr)
{
	rcu_read_lock_sched();
	unsigned long __percpu *counters = __ref_is_percpu(ref);
	if (counters)
		__atomic_fetch_add(this_cpu_ptr(counters), nr, __ATOMIC_RELAXED);
	else
		__atomic_fetch_add(&ref->count.counter, (long)nr, __ATOMIC_RELAXED);
	rcu_read_unlock_sched();
}

static inline void percpu_ref_get(struct percpu_ref *ref) { percpu_ref_get_many(ref, 1); }

// Takes a reference unless the reference was killed (or dropped to zero).
static inline bool percpu_ref_tryget_live(struct percpu_ref *ref)
{
	bool ret = false;

	rcu_read_lock_sched();
	unsigned long __percpu *counters = __ref_is_percpu(ref);
	if (counters) {
		__atomic_fetch_add(this_cpu_ptr(counters), 1UL, __ATOMIC_RELAXED);
		ret = true;
	} else if (!(READ_ONCE(ref->percpu_count_ptr) & __PERCPU_REF_DEAD)) {
		long c = __atomic_load_n(&ref->count.counter, __ATOMIC_RELAXED);
		while (c && !__atomic_compare_exchange_n(&ref->count.counter, &c, c + 1, false, __ATOMIC_SEQ_CST,
		                                         __ATOMIC_RELAXED))
			;
		ret = c != 0;
	}
	rcu_read_unlock_sched();
	return ret;
}

static inline void percpu_ref_put_many(struct percpu_ref *ref, unsigned long nr)
{
	rcu_read_lock_sched();
	unsigned long __percpu *counters = __ref_is_percpu(ref);
	if (counters)
		__atomic_fetch_sub(this_cpu_ptr(counters), nr, __ATOMIC_RELAXED);
	else if (unlikely(__atomic_sub_fetch(&ref->count.counter, (long)nr, __ATOMIC_SEQ_CST) == 0))
		ref->release(ref);
	rcu_read_unlock_sched();
}

static inline void percpu_ref_put(struct percpu_ref *ref) { percpu_ref_put_many(ref, 1); }

static inline bool percpu_ref_is_dying(struct percpu_ref *ref)
{
	return READ_ONCE(ref->percpu_count_ptr) & __PERCPU_REF_DEAD;
}

static inline bool percpu_ref_is_zero(struct percpu_ref *ref)
{
	if (__ref_is_percpu(ref))
		return false;
	return !__atomic_load_n(&ref->count.counter, __ATOMIC_RELAXED);
}
