// Delay accounting: the time tasks wait for the CPU, I/O and memory.
#pragma once

#include <zorva/types.h>
#include <zorva/compiler.h>

__BEGIN_C
void delayacct_setup(void);
__END_C

struct task_struct;

__BEGIN_C
// The delay-accounting record of a new task, when delay accounting is on.
void delayacct_task_init(struct task_struct *task);
void delayacct_task_free(struct task_struct *task);
__END_C
