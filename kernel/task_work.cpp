// Task work: callbacks queued on a task (from any context) that the task
// runs itself, newest first, on its way back to user mode or at exit. Once
// an exiting task has run its last work, nothing more can be queued.
#include <zorva/task_work.h>
#include <zorva/sched.h>
#include <zorva/errno.h>
#include <zorva/spinlock.h>
#include <asm/thread_info.h>

namespace {

// Stored as the list head once an exiting task has run its last work.
void task_work_exited_fn(struct task_work_item *) {}
struct task_work_item task_work_exited = {nullptr, task_work_exited_fn};

struct task_work_item *cmpxchg_head(struct task_work_item **head, struct task_work_item *old,
                                    struct task_work_item *new_head)
{
	__atomic_compare_exchange_n(head, &old, new_head, false, __ATOMIC_ACQ_REL, __ATOMIC_ACQUIRE);
	return old;
}

} // namespace

extern "C" {

int task_work_queue(struct task_struct *task, struct task_work_item *item, bool notify)
{
	struct task_work_item *head = READ_ONCE(task->task_works);
	for (;;) {
		if (unlikely(head == &task_work_exited))
			return -ESRCH;
		item->next = head;
		struct task_work_item *seen = cmpxchg_head(&task->task_works, head, item);
		if (seen == head)
			break;
		head = seen;
	}
	if (notify && !test_and_set_tsk_thread_flag(task, TIF_NOTIFY_RESUME))
		kick_process(task);
	return 0;
}

struct task_work_item *task_work_remove(struct task_struct *task, void (*func)(struct task_work_item *))
{
	struct task_work_item *item = nullptr;
	unsigned long flags;

	if (likely(!READ_ONCE(task->task_works)))
		return nullptr;
	// pi_lock keeps the flush from detaching the list meanwhile.
	raw_spin_lock_irqsave(&task->pi_lock, flags);
	struct task_work_item **pprev = &task->task_works;
	while ((item = READ_ONCE(*pprev))) {
		if (item->func != func)
			pprev = &item->next;
		else if (cmpxchg_head(pprev, item, item->next) == item)
			break;
	}
	raw_spin_unlock_irqrestore(&task->pi_lock, flags);
	return item;
}

void task_work_flush(void)
{
	struct task_struct *task = current;

	for (;;) {
		struct task_work_item *work;
		raw_spin_lock_irq(&task->pi_lock);
		for (;;) {
			work = READ_ONCE(task->task_works);
			if (work == &task_work_exited)
				break;
			struct task_work_item *head =
				(!work && (task->flags & TF_EXITING)) ? &task_work_exited : nullptr;
			if (cmpxchg_head(&task->task_works, work, head) == work)
				break;
		}
		raw_spin_unlock_irq(&task->pi_lock);
		if (!work || work == &task_work_exited)
			break;
		do {
			struct task_work_item *next = work->next;
			work->func(work);
			work = next;
			cond_resched();
		} while (work);
	}
}

}
