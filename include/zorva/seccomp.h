// Seccomp filters as fork and task release see them.
#pragma once

#include <zorva/types.h>
#include <zorva/compiler.h>

struct task_struct;

__BEGIN_C
// Takes a reference on the task's filter chain (fork).
void seccomp_filter_get(struct task_struct *task);
void seccomp_free_task_filter(struct task_struct *task);
__END_C
