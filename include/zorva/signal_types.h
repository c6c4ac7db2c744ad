// Signal sets and pending sets: the signal records embedded in the task
// record.
#pragma once

#include <zorva/types.h>
#include <zorva/list.h>

// A signal set: signal n is bit n - 1.
typedef struct {
	u64 sig;
} sigset_t;

static inline void sigemptyset(sigset_t *set) { set->sig = 0; }
static inline void sigaddset(sigset_t *set, int sig) { set->sig |= 1ULL << (sig - 1); }
static inline bool sigismember(const sigset_t *set, int sig) { return (set->sig >> (sig - 1)) & 1; }

// Pending signals: the queue of entries and the set of pending numbers.
struct pending_set {
	struct list_head queue;
	sigset_t set;
};

static inline void pending_set_init(struct pending_set *p)
{
	INIT_LIST_HEAD(&p->queue);
	sigemptyset(&p->set);
}

