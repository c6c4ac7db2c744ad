// Performance events: counters and samples of hardware and software events.
#pragma once

#include <zorva/types.h>
#include <zorva/compiler.h>

__BEGIN_C
void perf_event_boot_setup(void);
__END_C

struct task_struct;

__BEGIN_C
// A new task's performance-event contexts; 0 or an error.
int perf_event_task_init(struct task_struct *child);
void perf_event_release_task(struct task_struct *task);
void perf_event_task_exit(struct task_struct *task);
void perf_event_task_delayed_put(struct task_struct *task);
void perf_event_task_fork_record(struct task_struct *task);
void perf_event_namespaces_record(struct task_struct *task);
__END_C
