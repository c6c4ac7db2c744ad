// I/O contexts of tasks as the task core sees them.
#pragma once

#include <zorva/types.h>
#include <zorva/compiler.h>

struct task_struct;

__BEGIN_C
// Fork: with CF_IO the child shares the caller's context, else it gets one
// with the caller's I/O priority when that is set; 0 or -ENOMEM.
int io_context_fork(unsigned long clone_flags, struct task_struct *task);
// Detaches and drops the exiting task's context.
void io_context_task_exit(struct task_struct *task);
__END_C
