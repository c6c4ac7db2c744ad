// Static keys. (Interim: a key is a plain atomic counter, enabled while it
// is above 0; branch patching comes with the jump-label code.)
#pragma once

#include <zorva/types.h>
#include <zorva/compiler.h>

struct static_key {
	atomic_t enabled;
};

#define STATIC_KEY_INIT_TRUE {{1}}
#define STATIC_KEY_INIT_FALSE {{0}}

__BEGIN_C
// Set by the start function once static keys may be switched.
extern bool static_key_initialized;
__END_C

static inline bool static_key_enabled(struct static_key *key)
{
	return __atomic_load_n(&key->enabled.counter, __ATOMIC_RELAXED) > 0;
}
