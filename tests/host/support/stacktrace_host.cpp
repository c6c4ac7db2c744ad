// Stand-in for the architecture's stack walker: host code has no kernel
// frames to walk, so a trace comes back empty.
#include <zorva/stacktrace.h>

extern "C" void save_stack_trace(struct trace_buffer *trace) { trace->nr_entries = 0; }
