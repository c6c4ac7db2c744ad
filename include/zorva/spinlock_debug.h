// The debug checks of spinlocks and rwlocks as steps of their own, and where
// their failures go.
#pragma once

#include <zorva/compiler.h>
#include <zorva/spinlock_types.h>

__BEGIN_C
// The checks made before a lock is taken: bad magic, then recursion by this
// task and by this CPU. The lock operations run them first; they can also be
// run alone, on a lock that taking would deadlock on.
void debug_spin_lock_before(raw_spinlock_t *lock);
void debug_write_lock_before(rwlock_t *lock);

// A failed check normally goes to the BUG report, printed for the first
// lock-debugging failure only. While this hook is set, each failed check is
// handed to it instead, with the lock, its kind ("spinlock" or "rwlock") and
// the reason, and the global lock-debugging switch is left alone. The lock
// operation goes on either way.
extern void (*lock_debug_report_hook)(const void *lock, const char *kind, const char *reason);
__END_C
