// Per-task statistics sent to user space over netlink.
#pragma once

#include <zorva/types.h>
#include <zorva/compiler.h>

__BEGIN_C
void taskstats_early_setup(void);
__END_C

struct task_struct;

__BEGIN_C
// Sends the statistics of an exiting task (and its group) to listeners.
void taskstats_task_exit(struct task_struct *task, bool group_dead);
__END_C
