// Approximate 64-bit counters: each CPU accumulates a delta and folds it
// into the shared count when it reaches the batch size. Reads of the shared
// count are cheap and approximate; the exact sum walks the CPUs.
#pragma once

#include <zorva/types.h>
#include <zorva/compiler.h>
#include <zorva/gfp.h>
#include <zorva/lockdep.h>
#include <zorva/spinlock.h>

struct percpu_counter {
	raw_spinlock_t lock;
	s64 count;
	struct list_head list; // in the list of all counters
	s32 *counters;         // per-CPU deltas
};

__BEGIN_C
// The default batch: max(32, 2 * online CPUs).
extern int percpu_counter_batch;
int __percpu_counter_init(struct percpu_counter *fbc, s64 amount, gfp_t gfp,
                          struct lockdep_class_key *key);
void percpu_counter_destroy(struct percpu_counter *fbc);
void percpu_counter_set(struct percpu_counter *fbc, s64 amount);
void percpu_counter_add_batch(struct percpu_counter *fbc, s64 amount, s32 batch);
s64 __percpu_counter_sum(struct percpu_counter *fbc);
// -1, 0 or 1 as the counter is below, at or above rhs; the approximate
// count decides when it is more than batch per online CPU away.
int __percpu_counter_compare(struct percpu_counter *fbc, s64 rhs, s32 batch);
// Installs the CPU hot-plug states (an initcall).
int percpu_counter_startup(void);
__END_C

#define percpu_counter_init(fbc, value, gfp)                                   \
	({                                                                         \
		static struct lockdep_class_key __key;                                 \
		__percpu_counter_init((fbc), (value), (gfp), &__key);                  \
	})

static inline void percpu_counter_add(struct percpu_counter *fbc, s64 amount)
{
	percpu_counter_add_batch(fbc, amount, percpu_counter_batch);
}

// The exact value.
static inline s64 percpu_counter_sum(struct percpu_counter *fbc) { return __percpu_counter_sum(fbc); }

// The shared count alone: off by up to a batch per CPU.
static inline s64 percpu_counter_read(struct percpu_counter *fbc) { return READ_ONCE(fbc->count); }

// The same, with a negative approximation read as 0.
static inline s64 percpu_counter_read_positive(struct percpu_counter *fbc)
{
	s64 ret = READ_ONCE(fbc->count);
	return ret >= 0 ? ret : 0;
}
