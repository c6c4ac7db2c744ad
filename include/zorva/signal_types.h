// Signal sets and pending sets: the signal records embedded in the task
// record.
#pragma once

#include <zorva/types.h>
#include <zorva/list.h>

// A signal set: signal n is bit n - 1. (Host unit tests keep the C
// library's sigset_t; the kernel's is the same record under its own name.)
struct kernel_sigset {
	u64 sig;
};
#ifndef TALVEK_HOST
typedef struct kernel_sigset sigset_t;
#endif

static inline void sigset_clear(struct kernel_sigset *set) { set->sig = 0; }
static inline void sigset_add(struct kernel_sigset *set, int sig) { set->sig |= 1ULL << (sig - 1); }
static inline bool sigset_contains(const struct kernel_sigset *set, int sig) { return (set->sig >> (sig - 1)) & 1; }

// Pending signals: the queue of entries and the set of pending numbers.
struct pending_set {
	struct list_head queue;
	struct kernel_sigset set;
};

static inline void pending_set_init(struct pending_set *p)
{
	INIT_LIST_HEAD(&p->queue);
	sigset_clear(&p->set);
}

