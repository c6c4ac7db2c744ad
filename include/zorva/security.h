// The security-module framework: the hooks that check access.
#pragma once

#include <zorva/types.h>
#include <zorva/compiler.h>

struct task_struct;

__BEGIN_C
void security_boot_setup(void);
// A module may refuse changing or reading a task's scheduling policy,
// priority or CPUs: 0, or its error.
int security_task_setscheduler(struct task_struct *task);
int security_task_getscheduler(struct task_struct *task);
__END_C
