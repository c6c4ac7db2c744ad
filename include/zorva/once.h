// Run-once: a piece of initialisation (typically drawing a random hashing
// key) that runs exactly once however many CPUs reach it together. The site
// runs its body under one global lock with interrupts disabled, so the body
// must not sleep; once done, a work item switches the site's key off and the
// lock is never touched there again.
#pragma once

#include <zorva/types.h>
#include <zorva/compiler.h>
#include <zorva/jump_label.h>
#include <zorva/spinlock_types.h>

__BEGIN_C
// The lock every run-once site runs its body under.
extern spinlock_t once_lock;
// True with once_lock held (interrupts disabled, their state in *flags)
// when the site has not run yet; false, unlocked, when it has.
bool __do_once_start(bool *done, unsigned long *flags) __cond_acquires(true, &once_lock);
// Marks the site done, releases the lock and schedules the key's disabling.
void __do_once_done(bool *done, struct static_key *once_key, unsigned long *flags)
	__releases(&once_lock);
__END_C

// Runs func(...) the first time any CPU gets here; true for that caller.
#define DO_ONCE(func, ...)                                                     \
	({                                                                         \
		bool ___ret = false;                                                   \
		static bool ___done = false;                                           \
		static struct static_key ___once_key = STATIC_KEY_INIT_TRUE;           \
		if (static_key_enabled(&___once_key)) {                                \
			unsigned long ___flags;                                            \
			___ret = __do_once_start(&___done, &___flags);                     \
			if (unlikely(___ret)) {                                            \
				func(__VA_ARGS__);                                             \
				__do_once_done(&___done, &___once_key, &___flags);             \
			}                                                                  \
		}                                                                      \
		___ret;                                                                \
	})

#define get_random_once(buf, nbytes) DO_ONCE(get_random_bytes, (buf), (nbytes))
