// Static keys.
//
// No code is patched yet: a key is its counter, and the inline tests read
// it. The branch patching replaces the tests once the instruction patching
// exists.
#include <zorva/start.h>
#include <zorva/jump_label.h>
#include <zorva/bug.h>

// Set by the start function once static keys may be switched.
bool static_key_initialized;

// A key switched before the start function allowed it.
#define STATIC_KEY_CHECK_USE(func) \
	WARN(!static_key_initialized, "%s used before call to jump_label_init", func)

extern "C" {

void static_key_slow_inc(struct static_key *key)
{
	STATIC_KEY_CHECK_USE(__func__);
	__atomic_fetch_add(&key->enabled.counter, 1, __ATOMIC_SEQ_CST);
}

void static_key_slow_dec(struct static_key *key)
{
	STATIC_KEY_CHECK_USE(__func__);
	__atomic_fetch_sub(&key->enabled.counter, 1, __ATOMIC_SEQ_CST);
}

}
