// A lock and a count kept together, for reference counts that are usually
// changed under their lock. A count of -128 marks the object dead.
//
// This build's spinlocks carry debugging data, so the lock and count do not
// fit one word that a compare-and-exchange could update: every operation
// takes the lock.
#pragma once

#include <zorva/types.h>
#include <zorva/compiler.h>
#include <zorva/spinlock.h>

struct lockref {
	spinlock_t lock;
	int count;
};

__BEGIN_C
void lockref_get(struct lockref *lockref);
int lockref_get_not_zero(struct lockref *lockref);
// Both return 1 when they could change the count; 0 leaves the lock held.
int lockref_get_or_lock(struct lockref *lockref) __cond_acquires(0, &lockref->lock);
int lockref_put_or_lock(struct lockref *lockref) __cond_acquires(0, &lockref->lock);
int lockref_put_return(struct lockref *lockref);
// The caller holds the lock.
void lockref_mark_dead(struct lockref *lockref);
int lockref_get_not_dead(struct lockref *lockref);
__END_C

static inline bool __lockref_is_dead(const struct lockref *l) { return (int)l->count < 0; }
