// Counting semaphores. All fields change only under the semaphore's lock with
// interrupts off. A taker that finds no unit queues itself and sleeps; `up`
// hands a unit straight to the oldest sleeper (it is never added to the count
// in between), so a task calling down between the up and the sleeper running
// cannot take it.
#include <zorva/semaphore.h>
#include <zorva/spinlock.h>
#include <zorva/sched.h>
#include <zorva/errno.h>
#include <zorva/kernel.h>

namespace {

void waiter_list_add_tail(struct list_head *entry, struct list_head *head)
{
	struct list_head *prev = head->prev;

	entry->next = head;
	entry->prev = prev;
	prev->next = entry;
	head->prev = entry;
}

void waiter_list_del(struct list_head *entry)
{
	entry->prev->next = entry->next;
	entry->next->prev = entry->prev;
	entry->next = entry->prev = nullptr;
}

bool waiter_list_empty(const struct list_head *head) { return head->next == head; }

// Whether a signal ends a sleep in `state`: any signal for an interruptible
// sleep, only a kill for a killable one, none for an uninterruptible one.
bool signal_ends_sleep(long state, struct task_struct *task)
{
	if (state & TASK_INTERRUPTIBLE)
		return signal_pending(task);
	if (state & TASK_WAKEKILL)
		return fatal_signal_pending(task);
	return false;
}

// Called and returns with the lock held and interrupts off; drops both only
// around the sleep. The result is 0 once a unit was granted, -EINTR on a
// signal the state allows, -ETIME when the time-out ran out. The lock
// analysis cannot follow a lock held by the caller and dropped around the
// sleep here.
__no_lock_analysis int down_common(struct semaphore *sem, long state, long timeout)
{
	struct semaphore_waiter waiter;

	waiter.task = current;
	waiter.granted = false;
	waiter_list_add_tail(&waiter.list, &sem->wait_list);

	for (;;) {
		if (signal_ends_sleep(state, waiter.task)) {
			waiter_list_del(&waiter.list);
			return -EINTR;
		}
		if (timeout <= 0) {
			waiter_list_del(&waiter.list);
			return -ETIME;
		}
		set_current_state(state);
		raw_spin_unlock_irq(&sem->lock);
		timeout = schedule_timeout(timeout);
		raw_spin_lock_irq(&sem->lock);
		// Tested before anything else: a granted unit is ours even if a
		// signal or the time-out came with it.
		if (waiter.granted)
			return 0;
	}
}

// The common shape of every taker: a unit if there is one, else `slow`.
template <class Slow> int down_or(struct semaphore *sem, Slow slow)
{
	unsigned long flags;
	int result = 0;

	raw_spin_lock_irqsave(&sem->lock, flags);
	if (likely(sem->count > 0))
		sem->count--;
	else
		result = slow();
	raw_spin_unlock_irqrestore(&sem->lock, flags);
	return result;
}

} // namespace

extern "C" {

void sema_init(struct semaphore *sem, int val)
{
	static struct lockdep_class_key __key;

	__raw_spin_lock_init(&sem->lock, "semaphore->lock", &__key);
	sem->count = val;
	sem->wait_list.next = sem->wait_list.prev = &sem->wait_list;
}

void down(struct semaphore *sem)
{
	down_or(sem, [sem] { return down_common(sem, TASK_UNINTERRUPTIBLE, MAX_SCHEDULE_TIMEOUT); });
}

int down_interruptible(struct semaphore *sem)
{
	return down_or(sem, [sem] { return down_common(sem, TASK_INTERRUPTIBLE, MAX_SCHEDULE_TIMEOUT); });
}

int down_killable(struct semaphore *sem)
{
	return down_or(sem, [sem] { return down_common(sem, TASK_KILLABLE, MAX_SCHEDULE_TIMEOUT); });
}

int down_timeout(struct semaphore *sem, long jiffies)
{
	return down_or(sem, [sem, jiffies] { return down_common(sem, TASK_UNINTERRUPTIBLE, jiffies); });
}

// 0 when a unit was taken, 1 when none was free: the opposite sense of the
// spinlock and mutex trylocks.
int down_trylock(struct semaphore *sem)
{
	return down_or(sem, [] { return 1; });
}

void up(struct semaphore *sem)
{
	unsigned long flags;

	raw_spin_lock_irqsave(&sem->lock, flags);
	if (likely(waiter_list_empty(&sem->wait_list))) {
		sem->count++;
	} else {
		struct semaphore_waiter *waiter =
			container_of(sem->wait_list.next, struct semaphore_waiter, list);
		waiter_list_del(&waiter->list);
		waiter->granted = true;
		wake_up_process(waiter->task);
	}
	raw_spin_unlock_irqrestore(&sem->lock, flags);
}

} // extern "C"
