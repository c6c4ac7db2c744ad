// Tracing controls.
#pragma once
#include <zorva/compiler.h>
__BEGIN_C
void tracing_off(void);
void disable_trace_on_warning(void);
__END_C

struct task_struct;
__BEGIN_C
unsigned long ftrace_graph_ret_addr(struct task_struct *task, int *index, unsigned long pc);
__END_C

__BEGIN_C
void ftrace_boot_setup(void);
void tracing_early_setup(void);
__END_C

__BEGIN_C
// Drops the function tracer's records of the init text before it is freed.
void ftrace_free_init_records(void);
__END_C
