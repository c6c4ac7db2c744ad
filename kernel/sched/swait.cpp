// Simple wait queues. A sleeper queues at the front, so a single wake-up
// wakes the most recent sleeper first; the wake-all empties the queue onto
// a private list first, so that later sleepers queue afresh, and drops the
// lock between wake-ups.
#include "sched.h"
#include <zorva/swait.h>
#include <zorva/errno.h>

namespace {

inline struct swait_entry *entry_of(struct list_head *link)
{
	return container_of(link, struct swait_entry, sleepers);
}

inline bool entry_unlinked(const struct swait_entry *entry)
{
	return entry->sleepers.next == &entry->sleepers && entry->sleepers.prev == &entry->sleepers;
}

} // namespace

extern "C" {

void __init_swait_queue_head(struct swait_queue_head *q, const char *name, struct lockdep_class_key *key)
{
	__raw_spin_lock_init(&q->lock, name, key);
	INIT_LIST_HEAD(&q->sleepers);
}

void init_swait_entry(struct swait_entry *entry)
{
	entry->task = current;
	INIT_LIST_HEAD(&entry->sleepers);
}

void swake_up_locked(struct swait_queue_head *q)
{
	if (list_empty(&q->sleepers))
		return;
	struct swait_entry *curr = entry_of(q->sleepers.next);
	wake_up_process(curr->task);
	list_del_init(&curr->sleepers);
}

void swake_up(struct swait_queue_head *q)
{
	unsigned long flags;

	raw_spin_lock_irqsave(&q->lock, flags);
	swake_up_locked(q);
	raw_spin_unlock_irqrestore(&q->lock, flags);
}

void swake_up_all(struct swait_queue_head *q)
{
	struct list_head tmp;

	INIT_LIST_HEAD(&tmp);
	raw_spin_lock_irq(&q->lock);
	list_splice_init(&q->sleepers, &tmp);
	while (!list_empty(&tmp)) {
		struct swait_entry *curr = entry_of(tmp.next);
		wake_up_task_state(curr->task, TASK_NORMAL);
		list_del_init(&curr->sleepers);
		if (list_empty(&tmp))
			break;
		raw_spin_unlock_irq(&q->lock);
		raw_spin_lock_irq(&q->lock);
	}
	raw_spin_unlock_irq(&q->lock);
}

void swait_enqueue_locked(struct swait_queue_head *q, struct swait_entry *entry)
{
	entry->task = current;
	if (list_empty(&entry->sleepers))
		list_add(&entry->sleepers, &q->sleepers);
}

void prepare_to_swait(struct swait_queue_head *q, struct swait_entry *entry, int state)
{
	unsigned long flags;

	raw_spin_lock_irqsave(&q->lock, flags);
	swait_enqueue_locked(q, entry);
	set_current_state(state);
	raw_spin_unlock_irqrestore(&q->lock, flags);
}

long prepare_to_swait_event(struct swait_queue_head *q, struct swait_entry *entry, int state)
{
	if (signal_pending_state(state, current))
		return -ERESTARTSYS;
	prepare_to_swait(q, entry, state);
	return 0;
}

void swait_dequeue_locked(struct swait_queue_head *q, struct swait_entry *entry)
{
	__set_current_state(TASK_RUNNING);
	if (!list_empty(&entry->sleepers))
		list_del_init(&entry->sleepers);
}

void finish_swait(struct swait_queue_head *q, struct swait_entry *entry)
{
	unsigned long flags;

	__set_current_state(TASK_RUNNING);
	if (!entry_unlinked(entry)) {
		raw_spin_lock_irqsave(&q->lock, flags);
		list_del_init(&entry->sleepers);
		raw_spin_unlock_irqrestore(&q->lock, flags);
	}
}

}
