// Freezing tasks for suspend: what a sleeper checks when it wakes.
#pragma once

#include <zorva/compiler.h>

struct task_struct;

__BEGIN_C
// Whether a freezing condition applies to the task (the slow path, taken
// when any freezing condition is raised).
bool freezing_slow_path(struct task_struct *task);
// Freezes the current task until thawed; whether it was frozen.
bool __refrigerator(bool check_kthr_stop);
__END_C
