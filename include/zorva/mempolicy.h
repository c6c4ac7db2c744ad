// NUMA memory policies: which nodes a task's allocations come from.
#pragma once

#include <zorva/types.h>
#include <zorva/compiler.h>

__BEGIN_C
void numa_policy_init(void);
void numa_default_policy_apply(void);
__END_C

struct mempolicy;
struct task_struct;

__BEGIN_C
// Fork: a copy of the policy, none, or an error pointer.
struct mempolicy *mpol_duplicate(struct mempolicy *pol);
void mpol_release(struct mempolicy *pol);
// Exit: takes the task's policy away and releases it.
void mpol_task_policy_drop(struct task_struct *task);
__END_C
