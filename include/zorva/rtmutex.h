// Priority-inheriting mutexes: a task blocked on one lends its priority to
// the lock's owner, along the chain of owners blocked on further locks.
#pragma once

#include <zorva/compiler.h>

struct task_struct;

__BEGIN_C
// The task's priority changed: the boosts along the chain of locks it is
// blocked on follow (its pi_lock is not held).
void rt_mutex_adjust_pi(struct task_struct *task);
__END_C
