// Completions: a one-shot or counting signal between contexts. One side
// calls complete (possibly from an interrupt), the other waits, with or
// without a time-out, interruptibly, killably or as I/O wait. Every waiter
// is exclusive: each complete releases exactly one.
#pragma once

#include <zorva/types.h>
#include <zorva/compiler.h>
#include <zorva/wait.h>

struct completion {
	// Completions not yet consumed; all ones means completed for everyone.
	unsigned int done_count;
	struct waitqueue_head wait;
};

#define COMPLETION_INITIALIZER(work) {0, __WAITQUEUE_HEAD_INITIALIZER((work).wait)}
#define DECLARE_COMPLETION(work) struct completion work = COMPLETION_INITIALIZER(work)

// The queue's lock is named after the record's field.
#define init_completion(x)                                                     \
	do {                                                                       \
		static struct lockdep_class_key __key;                                 \
		(x)->done_count = 0;                                                   \
		__init_waitqueue_head(&(x)->wait, "&x->wait", &__key);                 \
	} while (0)

// A completion on the stack: its queue's lock gets a static key of its
// own, as the validator needs (an on-stack address is no key).
#define DECLARE_COMPLETION_ONSTACK(work)                                       \
	struct completion work;                                                    \
	init_completion(&work)

static inline void reinit_completion(struct completion *x) { x->done_count = 0; }

__BEGIN_C
void complete(struct completion *x);
void complete_all(struct completion *x);
bool try_wait_for_completion(struct completion *x);
bool completion_done(struct completion *x);
void wait_for_completion(struct completion *x);
unsigned long wait_for_completion_timeout(struct completion *x, unsigned long timeout);
int wait_for_completion_interruptible(struct completion *x);
long wait_for_completion_interruptible_timeout(struct completion *x, unsigned long timeout);
int wait_for_completion_killable(struct completion *x);
long wait_for_completion_killable_timeout(struct completion *x, unsigned long timeout);
void wait_for_completion_io(struct completion *x);
unsigned long wait_for_completion_io_timeout(struct completion *x, unsigned long timeout);
__END_C
