// Task work: callbacks queued for a task that the task runs itself in
// process context, on its way back to user mode or at exit.
#pragma once

#include <zorva/types.h>
#include <zorva/compiler.h>

struct task_struct;
struct task_work_item;

typedef void (*task_work_func_t)(struct task_work_item *item);

struct task_work_item {
	struct task_work_item *next;
	task_work_func_t func;
};

static inline void init_task_work(struct task_work_item *item, task_work_func_t func)
{
	item->func = func;
}

__BEGIN_C
// Queues the item; -ESRCH once the task has run its last work at exit.
// With notify, the task is made to notice on its way to user mode.
int task_work_queue(struct task_struct *task, struct task_work_item *item, bool notify);
// Takes back the first queued item with this callback; null when none.
struct task_work_item *task_work_remove(struct task_struct *task, task_work_func_t func);
// Runs the current task's work, including work queued meanwhile.
void task_work_flush(void);
__END_C
