// The kernel profiler ("profile=").
#pragma once

#include <zorva/types.h>
#include <zorva/compiler.h>

__BEGIN_C
void profile_boot_setup(void);
__END_C

struct task_struct;

__BEGIN_C
// The task-exit notifier chain.
void profile_task_exit(struct task_struct *task);
// Whether the profiler takes the freeing of the task over.
bool profile_handoff_task(struct task_struct *task);
__END_C
