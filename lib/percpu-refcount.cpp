// Per-CPU reference counts: set-up and tear-down, and the mode switches.
// Every mode change of every reference is serialised by one spinlock; at
// most one switch to atomic mode is in flight per reference (the next one
// waits for its confirmation). A switch to atomic mode sets the ATOMIC
// flag at once, so new gets and puts go to the shared count, and folds the
// per-CPU counters into it after an RCU-sched grace period, when no CPU can
// still be inside a per-CPU get or put.
#include <zorva/percpu-refcount.h>
#include <zorva/spinlock.h>
#include <zorva/wait.h>
#include <zorva/sched.h>
#include <zorva/bug.h>
#include <zorva/debug_locks.h>
#include <zorva/lockdep.h>
#include <zorva/errno.h>
#include <zorva/printk.h>
#include <zorva/cpumask.h>

namespace {

// The bias that keeps the shared count off zero in per-CPU mode.
constexpr unsigned long PERCPU_COUNT_BIAS = 1UL << 63;

DEFINE_SPINLOCK(percpu_ref_switch_lock);
DECLARE_WAITQUEUE_HEAD(percpu_ref_switch_waitq);

unsigned long __percpu *percpu_count_ptr(struct percpu_ref *ref)
{
	return (unsigned long __percpu *)(ref->percpu_count_ptr & ~__PERCPU_REF_ATOMIC_DEAD);
}

// After the grace period: no CPU is inside a per-CPU get or put any more.
void percpu_ref_switch_to_atomic_rcu(struct rcu_head *rcu)
{
	struct percpu_ref *ref = container_of(rcu, struct percpu_ref, rcu);
	unsigned long __percpu *counters = percpu_count_ptr(ref);
	unsigned long count = 0;
	unsigned int cpu;

	for_each_possible_cpu(cpu)
		count += *per_cpu_ptr(counters, cpu);
	pr_debug("%s: global %ld percpu %ld\n", "percpu_ref_switch_to_atomic_rcu",
	         __atomic_load_n(&ref->count.counter, __ATOMIC_RELAXED), (long)count);
	// The counters' sum minus the bias (modular): the shared count becomes
	// the true count.
	__atomic_fetch_add(&ref->count.counter, (long)(count - PERCPU_COUNT_BIAS), __ATOMIC_SEQ_CST);
	long now = __atomic_load_n(&ref->count.counter, __ATOMIC_RELAXED);
	WARN_ONCE(now <= 0, "percpu ref (%pf) <= 0 (%ld) after switching to atomic", (void *)ref->release, now);

	ref->confirm_switch(ref);
	WRITE_ONCE(ref->confirm_switch, nullptr);
	wake_up_all(&percpu_ref_switch_waitq);
	// The reference the switch held for the grace period.
	percpu_ref_put(ref);
}

void __percpu_ref_switch_to_atomic(struct percpu_ref *ref, percpu_ref_func_t *confirm_switch)
{
	if (ref->percpu_count_ptr & __PERCPU_REF_ATOMIC) {
		if (confirm_switch)
			confirm_switch(ref);
		return;
	}
	ref->percpu_count_ptr |= __PERCPU_REF_ATOMIC;
	ref->confirm_switch = confirm_switch ? confirm_switch : percpu_ref_noop_confirm_switch;
	// The object may not be released before the switch is confirmed.
	percpu_ref_get(ref);
	call_rcu_sched(&ref->rcu, percpu_ref_switch_to_atomic_rcu);
}

void __percpu_ref_switch_to_percpu(struct percpu_ref *ref)
{
	unsigned long __percpu *counters = percpu_count_ptr(ref);
	unsigned int cpu;

	BUG_ON(!counters);
	if (!(ref->percpu_count_ptr & __PERCPU_REF_ATOMIC))
		return;
	__atomic_fetch_add(&ref->count.counter, (long)PERCPU_COUNT_BIAS, __ATOMIC_RELAXED);
	for_each_possible_cpu(cpu)
		*per_cpu_ptr(counters, cpu) = 0;
	// A CPU that sees per-CPU mode sees the counters zeroed.
	__atomic_store_n(&ref->percpu_count_ptr, ref->percpu_count_ptr & ~__PERCPU_REF_ATOMIC,
	                 __ATOMIC_RELEASE);
}

// Called with percpu_ref_switch_lock held (interrupts off); waits for a
// switch in flight with the lock dropped.
__no_lock_analysis void __percpu_ref_switch_mode(struct percpu_ref *ref, percpu_ref_func_t *confirm_switch)
{
	lockdep_assert_held(&percpu_ref_switch_lock);
	while (READ_ONCE(ref->confirm_switch)) {
		spin_unlock_irq(&percpu_ref_switch_lock);
		wait_event(percpu_ref_switch_waitq, !READ_ONCE(ref->confirm_switch));
		spin_lock_irq(&percpu_ref_switch_lock);
	}
	if (ref->force_atomic || (ref->percpu_count_ptr & __PERCPU_REF_DEAD))
		__percpu_ref_switch_to_atomic(ref, confirm_switch);
	else
		__percpu_ref_switch_to_percpu(ref);
}

} // namespace

extern "C" {

void percpu_ref_noop_confirm_switch(struct percpu_ref *) {}

int percpu_ref_init(struct percpu_ref *ref, percpu_ref_func_t *release, unsigned int flags, gfp_t gfp)
{
	void *counters = __alloc_percpu_gfp(sizeof(unsigned long), __alignof__(unsigned long), gfp);

	if (!counters)
		return -ENOMEM;
	ref->percpu_count_ptr = (unsigned long)counters;
	ref->force_atomic = flags & PERCPU_REF_INIT_ATOMIC;
	long start;
	if (flags & (PERCPU_REF_INIT_ATOMIC | PERCPU_REF_INIT_DEAD)) {
		ref->percpu_count_ptr |= __PERCPU_REF_ATOMIC;
		start = 0;
	} else {
		start = (long)PERCPU_COUNT_BIAS;
	}
	if (flags & PERCPU_REF_INIT_DEAD)
		ref->percpu_count_ptr |= __PERCPU_REF_DEAD;
	else
		start += 1;
	__atomic_store_n(&ref->count.counter, start, __ATOMIC_RELAXED);
	ref->release = release;
	ref->confirm_switch = nullptr;
	return 0;
}

void percpu_ref_exit(struct percpu_ref *ref)
{
	unsigned long __percpu *counters = percpu_count_ptr(ref);

	if (!counters)
		return;
	// A switch still in flight will read the counters: warned (the caller
	// is wrong), and the counters are freed all the same.
	WARN_ON_ONCE(ref->confirm_switch);
	free_percpu(counters);
	ref->percpu_count_ptr = __PERCPU_REF_ATOMIC_DEAD;
}

void percpu_ref_switch_to_atomic(struct percpu_ref *ref, percpu_ref_func_t *confirm_switch)
{
	unsigned long flags;

	spin_lock_irqsave(&percpu_ref_switch_lock, flags);
	ref->force_atomic = true;
	__percpu_ref_switch_mode(ref, confirm_switch);
	spin_unlock_irqrestore(&percpu_ref_switch_lock, flags);
}

void percpu_ref_switch_to_atomic_sync(struct percpu_ref *ref)
{
	percpu_ref_switch_to_atomic(ref, nullptr);
	wait_event(percpu_ref_switch_waitq, !READ_ONCE(ref->confirm_switch));
}

void percpu_ref_switch_to_percpu(struct percpu_ref *ref)
{
	unsigned long flags;

	spin_lock_irqsave(&percpu_ref_switch_lock, flags);
	ref->force_atomic = false;
	__percpu_ref_switch_mode(ref, nullptr);
	spin_unlock_irqrestore(&percpu_ref_switch_lock, flags);
}

void percpu_ref_kill_and_confirm(struct percpu_ref *ref, percpu_ref_func_t *confirm_kill)
{
	unsigned long flags;

	spin_lock_irqsave(&percpu_ref_switch_lock, flags);
	WARN_ONCE(ref->percpu_count_ptr & __PERCPU_REF_DEAD, "%s called more than once on %pf!",
	          "percpu_ref_kill_and_confirm", (void *)ref->release);
	ref->percpu_count_ptr |= __PERCPU_REF_DEAD;
	__percpu_ref_switch_mode(ref, confirm_kill);
	percpu_ref_put(ref);
	spin_unlock_irqrestore(&percpu_ref_switch_lock, flags);
}

void percpu_ref_reinit(struct percpu_ref *ref)
{
	unsigned long flags;

	spin_lock_irqsave(&percpu_ref_switch_lock, flags);
	WARN_ON_ONCE(!percpu_ref_is_zero(ref));
	ref->percpu_count_ptr &= ~__PERCPU_REF_DEAD;
	percpu_ref_get(ref);
	__percpu_ref_switch_mode(ref, nullptr);
	spin_unlock_irqrestore(&percpu_ref_switch_lock, flags);
}

} // extern "C"
