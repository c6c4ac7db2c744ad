// Wait queues: queueing and dequeueing sleepers, preparing an event wait
// with its signal check, and the wake-up walk with its exclusive budget. A
// long walk leaves a bookmark entry in the queue and drops the lock every 65
// callbacks, so that interrupts are not held off for the whole queue.
#include "sched.h"
#include <zorva/wait.h>
#include <zorva/errno.h>
#include <zorva/kthread.h>

namespace {

inline struct wait_entry *entry_of(struct list_head *link)
{
	return container_of(link, struct wait_entry, link);
}

inline bool entry_unlinked(const struct wait_entry *entry)
{
	return entry->link.next == &entry->link && entry->link.prev == &entry->link;
}

inline void link_front(struct waitqueue_head *wq_head, struct wait_entry *entry)
{
	list_add(&entry->link, &wq_head->waiters);
}

inline void link_tail(struct waitqueue_head *wq_head, struct wait_entry *entry)
{
	list_add_tail(&entry->link, &wq_head->waiters);
}

// One batch of the walk, the queue's lock held. Returns the exclusive
// budget left.
int wake_up_walk(struct waitqueue_head *wq_head, unsigned int mode, int nr_exclusive, int wake_flags,
                 void *key, struct wait_entry *bookmark)
{
	struct list_head *pos;
	int cnt = 0;

	if (bookmark && (bookmark->flags & WQ_FLAG_BOOKMARK)) {
		pos = bookmark->link.next;
		list_del(&bookmark->link);
		bookmark->flags = 0;
	} else {
		pos = wq_head->waiters.next;
	}

	while (pos != &wq_head->waiters) {
		struct wait_entry *curr = entry_of(pos);
		// The callback may unlink (and release) the entry.
		struct list_head *next = pos->next;
		unsigned int flags = curr->flags;

		if (!(flags & WQ_FLAG_BOOKMARK)) {
			int ret = curr->wake_fn(curr, mode, wake_flags, key);
			if (ret < 0)
				break;
			if (ret && (flags & WQ_FLAG_EXCLUSIVE) && !--nr_exclusive)
				break;
			if (bookmark && ++cnt > WAITQUEUE_WALK_BREAK_CNT && next != &wq_head->waiters) {
				bookmark->flags = WQ_FLAG_BOOKMARK;
				list_add_tail(&bookmark->link, next);
				break;
			}
		}
		pos = next;
	}
	return nr_exclusive;
}

void wake_up_batched(struct waitqueue_head *wq_head, unsigned int mode, int nr_exclusive, int wake_flags,
                     void *key)
{
	struct wait_entry bookmark = {0, nullptr, nullptr, {&bookmark.link, &bookmark.link}};
	unsigned long flags;

	do {
		spin_lock_irqsave(&wq_head->lock, flags);
		nr_exclusive = wake_up_walk(wq_head, mode, nr_exclusive, wake_flags, key, &bookmark);
		spin_unlock_irqrestore(&wq_head->lock, flags);
	} while (bookmark.flags & WQ_FLAG_BOOKMARK);
}

} // namespace

extern "C" {

void __init_waitqueue_head(struct waitqueue_head *wq_head, const char *name,
                           struct lockdep_class_key *key)
{
	spin_lock_init(&wq_head->lock);
	lockdep_init_map(&wq_head->lock.rlock.dep_map, name, key, 0);
	INIT_LIST_HEAD(&wq_head->waiters);
}

void init_wait_entry(struct wait_entry *entry, unsigned int flags)
{
	entry->flags = flags;
	entry->sleeper = current;
	entry->wake_fn = autoremove_wake_function;
	INIT_LIST_HEAD(&entry->link);
}

void add_wait_queue(struct waitqueue_head *wq_head, struct wait_entry *entry)
{
	unsigned long flags;

	entry->flags &= ~WQ_FLAG_EXCLUSIVE;
	spin_lock_irqsave(&wq_head->lock, flags);
	link_tail(wq_head, entry);
	spin_unlock_irqrestore(&wq_head->lock, flags);
}

void add_wait_queue_exclusive(struct waitqueue_head *wq_head, struct wait_entry *entry)
{
	unsigned long flags;

	entry->flags |= WQ_FLAG_EXCLUSIVE;
	spin_lock_irqsave(&wq_head->lock, flags);
	link_tail(wq_head, entry);
	spin_unlock_irqrestore(&wq_head->lock, flags);
}

void remove_wait_queue(struct waitqueue_head *wq_head, struct wait_entry *entry)
{
	unsigned long flags;

	spin_lock_irqsave(&wq_head->lock, flags);
	list_del(&entry->link);
	spin_unlock_irqrestore(&wq_head->lock, flags);
}

void prepare_to_wait(struct waitqueue_head *wq_head, struct wait_entry *entry, int state)
{
	unsigned long flags;

	entry->flags &= ~WQ_FLAG_EXCLUSIVE;
	spin_lock_irqsave(&wq_head->lock, flags);
	if (list_empty(&entry->link))
		link_front(wq_head, entry);
	set_current_state(state);
	spin_unlock_irqrestore(&wq_head->lock, flags);
}

void prepare_to_wait_exclusive(struct waitqueue_head *wq_head, struct wait_entry *entry, int state)
{
	unsigned long flags;

	entry->flags |= WQ_FLAG_EXCLUSIVE;
	spin_lock_irqsave(&wq_head->lock, flags);
	if (list_empty(&entry->link))
		link_tail(wq_head, entry);
	set_current_state(state);
	spin_unlock_irqrestore(&wq_head->lock, flags);
}

// An entry a waker already took off (self-linked under the lock) needs no
// lock here.
void finish_wait(struct waitqueue_head *wq_head, struct wait_entry *entry)
{
	unsigned long flags;

	__set_current_state(TASK_RUNNING);
	if (!entry_unlinked(entry)) {
		spin_lock_irqsave(&wq_head->lock, flags);
		list_del_init(&entry->link);
		spin_unlock_irqrestore(&wq_head->lock, flags);
	}
}

// An exclusive waiter that gives up for a signal leaves under the lock, so
// a wake-up that chose it either reached it first (the caller re-tests its
// condition) or moves on to the next exclusive waiter.
long prepare_to_wait_event(struct waitqueue_head *wq_head, struct wait_entry *entry, int state)
{
	unsigned long flags;
	long ret = 0;

	spin_lock_irqsave(&wq_head->lock, flags);
	if (signal_pending_state(state, current)) {
		list_del_init(&entry->link);
		ret = -ERESTARTSYS;
	} else {
		if (list_empty(&entry->link)) {
			if (entry->flags & WQ_FLAG_EXCLUSIVE)
				link_tail(wq_head, entry);
			else
				link_front(wq_head, entry);
		}
		set_current_state(state);
	}
	spin_unlock_irqrestore(&wq_head->lock, flags);
	return ret;
}

__no_lock_analysis int do_wait_intr(struct waitqueue_head *wq_head, struct wait_entry *entry)
{
	if (list_empty(&entry->link))
		link_tail(wq_head, entry);
	set_current_state(TASK_INTERRUPTIBLE);
	if (test_tsk_thread_flag(current, TIF_SIGPENDING))
		return -ERESTARTSYS;
	spin_unlock(&wq_head->lock);
	schedule();
	spin_lock(&wq_head->lock);
	return 0;
}

__no_lock_analysis int do_wait_intr_irq(struct waitqueue_head *wq_head, struct wait_entry *entry)
{
	if (list_empty(&entry->link))
		link_tail(wq_head, entry);
	set_current_state(TASK_INTERRUPTIBLE);
	if (test_tsk_thread_flag(current, TIF_SIGPENDING))
		return -ERESTARTSYS;
	spin_unlock_irq(&wq_head->lock);
	schedule();
	spin_lock_irq(&wq_head->lock);
	return 0;
}

void __wake_up(struct waitqueue_head *wq_head, unsigned int mode, int nr_exclusive, void *key)
{
	wake_up_batched(wq_head, mode, nr_exclusive, 0, key);
}

// A synchronous wake-up (the waker sleeps soon) only for a single waiter.
void __wake_up_sync_key(struct waitqueue_head *wq_head, unsigned int mode, int nr_exclusive, void *key)
{
	if (!wq_head)
		return;
	wake_up_batched(wq_head, mode, nr_exclusive, nr_exclusive == 1 ? WF_SYNC : 0, key);
}

void __wake_up_sync(struct waitqueue_head *wq_head, unsigned int mode, int nr_exclusive)
{
	__wake_up_sync_key(wq_head, mode, nr_exclusive, nullptr);
}

void __wake_up_locked(struct waitqueue_head *wq_head, unsigned int mode, int nr_exclusive)
{
	wake_up_walk(wq_head, mode, nr_exclusive, 0, nullptr, nullptr);
}

void __wake_up_locked_key(struct waitqueue_head *wq_head, unsigned int mode, void *key)
{
	wake_up_walk(wq_head, mode, 1, 0, key, nullptr);
}

void __wake_up_locked_key_bookmark(struct waitqueue_head *wq_head, unsigned int mode, void *key,
                                   struct wait_entry *bookmark)
{
	wake_up_walk(wq_head, mode, 1, 0, key, bookmark);
}

int default_wake_function(struct wait_entry *entry, unsigned int mode, int wake_flags, void *key)
{
	return sched_try_wake_task((struct task_struct *)entry->sleeper, mode, wake_flags);
}

// A woken entry leaves the queue at once, so the sleeper's finish_wait
// finds it self-linked and skips the lock.
int autoremove_wake_function(struct wait_entry *entry, unsigned int mode, int wake_flags, void *key)
{
	int ret = default_wake_function(entry, mode, wake_flags, key);

	if (ret)
		list_del_init(&entry->link);
	return ret;
}

int woken_wake_function(struct wait_entry *entry, unsigned int mode, int wake_flags, void *key)
{
	// Whatever the waker wrote before is visible once the flag is.
	__atomic_thread_fence(__ATOMIC_RELEASE);
	entry->flags |= WQ_FLAG_WOKEN;
	return default_wake_function(entry, mode, wake_flags, key);
}

long wait_woken(struct wait_entry *entry, unsigned int mode, long timeout)
{
	set_current_state(mode);
	bool stopping = (current->flags & TF_KTHREAD) && kthread_should_stop();
	if (!(READ_ONCE(entry->flags) & WQ_FLAG_WOKEN) && !stopping)
		timeout = schedule_timeout(timeout);
	__set_current_state(TASK_RUNNING);
	WRITE_ONCE(entry->flags, entry->flags & ~WQ_FLAG_WOKEN);
	__atomic_thread_fence(__ATOMIC_SEQ_CST);
	return timeout;
}

}
