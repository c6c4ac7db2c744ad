// Memory-management services used outside the memory code.
#pragma once

#include <zorva/types.h>
#include <zorva/compiler.h>

struct task_struct;

__BEGIN_C
// Copies up to buflen bytes of the task's argument area (the arguments with
// their NULs) into buffer and returns the byte count; 0 for a task without
// an address space.
int task_read_cmdline(struct task_struct *task, char *buffer, int buflen);
__END_C
