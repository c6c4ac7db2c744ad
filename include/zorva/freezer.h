// Task freezing as kernel threads see it.
#pragma once

#include <zorva/types.h>
#include <zorva/compiler.h>

struct task_struct;

__BEGIN_C
// Whether the task should enter the refrigerator now.
bool freezing(struct task_struct *task);
// Freezes the current task until it is thawed; whether it was frozen.
bool __refrigerator(bool check_kthread_stop);
// Whether a freezing condition applies to the task (the slow path, taken
// when any freezing condition is raised).
bool freezing_slow_path(struct task_struct *task);
__END_C
