// Kernel profiling: hits recorded at the interrupted program counter.
#pragma once

#include <zorva/compiler.h>

#define CPU_PROFILING 1

__BEGIN_C
// From the timer interrupt: one hit of this kind when profiling is on.
void profile_tick(int type);
void profile_boot_setup(void);
__END_C

struct task_struct;

__BEGIN_C
// The task-exit notifier chain.
void profile_task_exit(struct task_struct *task);
// Whether the profiler takes the freeing of the task over.
bool profile_handoff_task(struct task_struct *task);
__END_C
