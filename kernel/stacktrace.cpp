// Printing saved stack traces (the lock validator's dependency and usage
// traces, the leak detector's, /proc's).
#include <zorva/stacktrace.h>
#include <zorva/printk.h>
#include <zorva/kernel.h>

extern "C" void print_stack_trace(const struct trace_buffer *trace, int spaces)
{
	if (!trace->entries)
		return;
	for (unsigned int i = 0; i < trace->nr_entries; i++) {
		if (trace->entries[i] == ULONG_MAX)
			break;
		printk("%*c%pS\n", 1 + spaces, ' ', (void *)trace->entries[i]);
	}
}
