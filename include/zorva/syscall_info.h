// What system call a task is in: its number, arguments, user stack pointer
// and program counter, for the per-process "syscall" file.
#pragma once

#include <zorva/types.h>
#include <zorva/compiler.h>

struct task_struct;

__BEGIN_C
// Fills *callno (-1 when not in a system call), up to `maxargs` (at most
// 6) arguments, *sp and *pc. Another task must be blocked and stay off its
// CPU while it is read; 0, -EINVAL or -EAGAIN (it ran, or is running).
int task_syscall_info_collect(struct task_struct *task, long *callno, unsigned long args[6],
                              unsigned int maxargs, unsigned long *sp, unsigned long *pc);
__END_C
