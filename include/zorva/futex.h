// Futexes as the task core sees them: the release of a task's futex state
// when it leaves its address space.
#pragma once

#include <zorva/types.h>
#include <zorva/compiler.h>

struct task_struct;

#define FUTEX_WAKE 1

__BEGIN_C
void futex_robust_list_exit(struct task_struct *task);
void futex_pi_state_exit(struct task_struct *task);
long futex_op(u32 __user *uaddr, int op, u32 val, void *timeout, u32 __user *uaddr2, u32 val3);
__END_C
