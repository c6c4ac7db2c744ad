// Process ids: the id hash and the lookup of a task by id.
#pragma once

#include <zorva/types.h>
#include <zorva/compiler.h>

struct task_struct;
__BEGIN_C
void pid_hash_setup(void);
// The task with id nr in namespace ns, or null.
struct task_struct *find_task_by_pid_ns(int nr, void *ns);
extern char init_pid_ns[];
__END_C
