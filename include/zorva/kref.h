// A reference count embedded in an object, with a release function called
// when the last reference goes.
#pragma once

#include <zorva/types.h>
#include <zorva/compiler.h>

struct kref {
	atomic_t refcount;
};

static inline void kref_init(struct kref *kref) { __atomic_store_n(&kref->refcount.counter, 1, __ATOMIC_RELAXED); }

static inline void kref_get(struct kref *kref) { __atomic_fetch_add(&kref->refcount.counter, 1, __ATOMIC_RELAXED); }

// Drops a reference; on the last one calls release and returns 1.
static inline int kref_put(struct kref *kref, void (*release)(struct kref *kref))
{
	if (__atomic_fetch_sub(&kref->refcount.counter, 1, __ATOMIC_ACQ_REL) == 1) {
		release(kref);
		return 1;
	}
	return 0;
}
