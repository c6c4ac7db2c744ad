// User probes as fork and exit see them.
#pragma once

#include <zorva/types.h>
#include <zorva/compiler.h>

struct task_struct;

__BEGIN_C
void uprobes_task_copy(struct task_struct *child, unsigned long clone_flags);
void uprobes_task_free(struct task_struct *task);
__END_C
