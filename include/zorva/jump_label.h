// Static keys: switches that are read on hot paths and flipped rarely. A key
// counts its enablers and is on while the count is positive.
#pragma once

#include <zorva/types.h>
#include <zorva/compiler.h>

struct static_key {
	atomic_t enabled;
};

#define STATIC_KEY_INIT_TRUE {{1}}
#define STATIC_KEY_INIT_FALSE {{0}}

__BEGIN_C
extern bool static_key_initialized;
void static_key_slow_inc(struct static_key *key);
void static_key_slow_dec(struct static_key *key);
__END_C

static inline int static_key_count(struct static_key *key)
{
	return __atomic_load_n(&key->enabled.counter, __ATOMIC_RELAXED);
}

static inline bool static_key_enabled(struct static_key *key) { return static_key_count(key) > 0; }
static inline bool static_key_false(struct static_key *key) { return unlikely(static_key_enabled(key)); }
