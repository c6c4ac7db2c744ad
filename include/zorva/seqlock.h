// Sequence counters: readers retry when a writer ran while they read. The
// count is odd while a write is in progress.
// (Interim: the counter without the lock validator's annotations, which
// come with the locking code.)
#pragma once

#include <zorva/types.h>
#include <zorva/compiler.h>
#include <zorva/lockdep.h>
#include <zorva/spinlock.h>

typedef struct seqcount {
	unsigned sequence;
} seqcount_t;

static inline void __seqcount_init(seqcount_t *s, const char *name, struct lockdep_class_key *key)
{
	s->sequence = 0;
}

#define seqcount_init(s)                                                       \
	do {                                                                       \
		static struct lockdep_class_key __key;                                 \
		__seqcount_init((s), #s, &__key);                                      \
	} while (0)

// Waits out a write in progress; the value to pass to the retry test.
static inline unsigned read_seqcount_begin(const seqcount_t *s)
{
	unsigned ret;
	while ((ret = __atomic_load_n(&s->sequence, __ATOMIC_ACQUIRE)) & 1)
		;
	return ret;
}

// True when a writer ran since read_seqcount_begin returned start.
static inline int read_seqcount_retry(const seqcount_t *s, unsigned start)
{
	__atomic_thread_fence(__ATOMIC_ACQUIRE);
	return __atomic_load_n(&s->sequence, __ATOMIC_RELAXED) != start;
}

// Writers serialise among themselves.
static inline void write_seqcount_begin(seqcount_t *s)
{
	__atomic_store_n(&s->sequence, s->sequence + 1, __ATOMIC_RELAXED);
	__atomic_thread_fence(__ATOMIC_SEQ_CST);
}

static inline void write_seqcount_end(seqcount_t *s)
{
	__atomic_store_n(&s->sequence, s->sequence + 1, __ATOMIC_RELEASE);
}

// A sequence count with the spinlock that serialises its writers.
typedef struct {
	seqcount_t seqcount;
	raw_spinlock_t lock;
} seqlock_t;

#define __SEQLOCK_UNLOCKED(name) {{0}, __RAW_SPIN_LOCK_UNLOCKED(name.lock)}
#define DEFINE_SEQLOCK(name) seqlock_t name = __SEQLOCK_UNLOCKED(name)

static inline unsigned read_seqbegin(const seqlock_t *sl) { return read_seqcount_begin(&sl->seqcount); }
static inline int read_seqretry(const seqlock_t *sl, unsigned start)
{
	return read_seqcount_retry(&sl->seqcount, start);
}

static inline void write_seqlock(seqlock_t *sl) __acquires(sl->lock)
{
	raw_spin_lock(&sl->lock);
	write_seqcount_begin(&sl->seqcount);
}

static inline void write_sequnlock(seqlock_t *sl) __releases(sl->lock)
{
	write_seqcount_end(&sl->seqcount);
	raw_spin_unlock(&sl->lock);
}
