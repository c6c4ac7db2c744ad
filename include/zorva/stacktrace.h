// Saved stack traces: return addresses collected into a caller's buffer (the
// lock validator, tracing, the leak detector, /proc).
#pragma once

#include <zorva/types.h>
#include <zorva/compiler.h>

struct task_struct;
struct pt_regs;

// A saved trace ends with ULONG_MAX when there is room for it.
struct trace_buffer {
	unsigned int nr_entries;
	unsigned int max_entries;
	unsigned long *entries;
	int skip;  // entries to skip at the start
};

__BEGIN_C
void save_stack_trace(struct trace_buffer *trace);
void save_stack_trace_tsk(struct task_struct *task, struct trace_buffer *trace);
void save_stack_trace_frame(struct pt_regs *regs, struct trace_buffer *trace);
// Prints a saved trace, one frame a line, indented by `spaces` (the end
// marker is not printed).
void print_stack_trace(const struct trace_buffer *trace, int spaces);
__END_C
