// Trace events of RCU: rcu_utilization ("rcu" system; one field, s, the
// text of the point reached: "Start scheduler-tick", "End RCU core"...).
// TALVEK_PENDING: the trace-event plumbing comes with tracing; until then
// the events are compiled in as calls that record nothing.
#pragma once

#include <zorva/types.h>

static inline void trace_rcu_utilization(const char *s) {}
