// The out-of-line parts of the saturating reference count: the saturation
// report, and the decrements that take a lock for the last reference.
#include <zorva/refcount.h>
#include <zorva/bug.h>
#include <zorva/mutex.h>
#include <zorva/printk.h>
#include <zorva/spinlock.h>

namespace {

// Each kind reports once; kinds 0 and 1 share their text but not their
// flag, and refcount_dec_not_one has a flag of its own.
bool warned[REFCOUNT_DEC_LEAK + 2];
bool dec_not_one_warned;

const char *saturation_message(enum refcount_saturation_type t)
{
	switch (t) {
	case REFCOUNT_ADD_NOT_ZERO_OVF:
	case REFCOUNT_ADD_OVF:
		return "refcount_t: saturated; leaking memory.";
	case REFCOUNT_ADD_UAF:
		return "refcount_t: addition on 0; use-after-free.";
	case REFCOUNT_SUB_UAF:
		return "refcount_t: underflow; use-after-free.";
	case REFCOUNT_DEC_LEAK:
		return "refcount_t: decrement hit 0; leaking memory.";
	}
	return "refcount_t: unknown saturation event!?.";
}

} // namespace

extern "C" void refcount_warn_saturate(refcount_t *r, enum refcount_saturation_type t)
{
	refcount_set(r, REFCOUNT_SATURATED);

	unsigned int kind = (unsigned int)t;
	bool *flag = kind <= REFCOUNT_DEC_LEAK ? &warned[kind] : &warned[REFCOUNT_DEC_LEAK + 1];
	if (*flag)
		return;
	*flag = true;
	printk("%s\n", saturation_message(t));
	WARN_ON(1);
}

extern "C" bool refcount_dec_not_one(refcount_t *r)
{
	unsigned int new_val, val = (unsigned int)__atomic_load_n(&r->refs.counter, __ATOMIC_RELAXED);

	do {
		if (unlikely(val == (unsigned int)REFCOUNT_SATURATED))
			return true;
		if (val == 1)
			return false;
		new_val = val - 1;
		// 0 - 1: the count was already dead.
		if (new_val > val) {
			if (!dec_not_one_warned) {
				dec_not_one_warned = true;
				printk("refcount_t: underflow; use-after-free.\n");
				WARN_ON(1);
			}
			return true;
		}
	} while (!__atomic_compare_exchange_n(&r->refs.counter, (int *)&val, (int)new_val, false,
	                                      __ATOMIC_RELEASE, __ATOMIC_RELAXED));
	return true;
}

extern "C" __no_lock_analysis bool refcount_dec_and_lock(refcount_t *r, spinlock_t *lock)
{
	if (refcount_dec_not_one(r))
		return false;

	spin_lock(lock);
	if (!refcount_dec_and_test(r)) {
		spin_unlock(lock);
		return false;
	}
	return true;
}

extern "C" bool refcount_dec_and_mutex_lock(refcount_t *r, struct mutex *lock)
{
	if (refcount_dec_not_one(r))
		return false;

	mutex_lock(lock);
	if (!refcount_dec_and_test(r)) {
		mutex_unlock(lock);
		return false;
	}
	return true;
}

extern "C" __no_lock_analysis bool refcount_dec_and_lock_irqsave(refcount_t *r, spinlock_t *lock,
                                              unsigned long *flags)
{
	if (refcount_dec_not_one(r))
		return false;

	spin_lock_irqsave(lock, *flags);
	if (!refcount_dec_and_test(r)) {
		spin_unlock_irqrestore(lock, *flags);
		return false;
	}
	return true;
}
