// The process-event connector's messages.
#pragma once

#include <zorva/types.h>
#include <zorva/compiler.h>

struct task_struct;

__BEGIN_C
void proc_connector_fork(struct task_struct *parent, struct task_struct *child);
void proc_connector_exit(struct task_struct *task);
void proc_connector_sid(struct task_struct *task);
__END_C
