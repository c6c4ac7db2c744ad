// POSIX and CPU-time timers as exit and the limits see them.
#pragma once

#include <zorva/types.h>
#include <zorva/compiler.h>

struct task_struct;

__BEGIN_C
void posix_cpu_timers_task_exit(struct task_struct *task);
void posix_cpu_timers_group_exit(struct task_struct *task);
// Re-arms the process CPU-time limit timer after a new finite soft limit.
void posix_cpu_timers_rlimit_update(struct task_struct *task, unsigned long seconds);
// Deletes the group's POSIX timers (last thread of the group).
void posix_timers_exit(struct task_struct *task);
__END_C
