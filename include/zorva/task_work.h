// Task work: callbacks a task runs for itself, on its way back to user mode
// or when it exits.
#pragma once

#include <zorva/types.h>
#include <zorva/compiler.h>

struct task_struct;

// Embedded in the caller's record.
struct task_work_item {
	struct task_work_item *next;
	void (*func)(struct task_work_item *item);
};

__BEGIN_C
// Queues the item on the task; 0, or -ESRCH when the task already ran its
// last work on exit.
int task_work_queue(struct task_struct *task, struct task_work_item *item, bool notify);
// Takes the first queued item with this callback off the task; the item or
// null.
struct task_work_item *task_work_remove(struct task_struct *task, void (*func)(struct task_work_item *));
__END_C
