// Trace events of the "lock" trace system, emitted by the lock validator at
// the start of every acquisition and release: lock_acquire (lockdep_addr,
// flags: bit 0 trylock, bit 1 read; name; printed "%p %s%s%s\n" with "try "
// and "read ") and lock_release (lockdep_addr, name; "%p %s\n").
// TALVEK_PENDING: the trace-event plumbing comes with tracing; until then
// the events are compiled in as calls that record nothing.
#pragma once

#include <zorva/types.h>

struct lockdep_map;

static inline void trace_lock_acquire(struct lockdep_map *map, unsigned int subclass, int trylock,
                                      int read, int check, struct lockdep_map *nest_lock,
                                      unsigned long ip)
{
}
static inline void trace_lock_release(struct lockdep_map *map, unsigned long ip) {}
