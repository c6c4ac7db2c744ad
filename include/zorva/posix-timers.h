// POSIX CPU-time timers: what the periodic tick calls for them.
#pragma once

#include <zorva/compiler.h>

struct task_struct;

__BEGIN_C
// Examines the CPU-time timers of the task the tick interrupted (interrupts
// off).
void cpu_timers_run(struct task_struct *task);
__END_C
