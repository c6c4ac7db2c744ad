// Completions: a count guarded by a wait queue's lock. complete() adds one
// and wakes one exclusive waiter; a waiter consumes one, sleeping until one
// is there. The waiter's entry stays queued until the waiter itself removes
// it, so a complete() that finds it already woken moves on to the next one,
// and a count posted before anyone waits is taken without sleeping.
#include "sched.h"
#include <zorva/completion.h>
#include <zorva/errno.h>

namespace {

constexpr unsigned int kDoneForAll = 0xffffffffU;

// Sleeps with `action` in `state` while nothing is posted: the time left,
// 0 on time-out, -ERESTARTSYS on a signal.
template <class Action>
__no_lock_analysis __sched long do_wait_for_common(struct completion *x, Action action, long timeout, int state)
{
	if (!x->done_count) {
		struct wait_entry wait = {WQ_FLAG_EXCLUSIVE, current, default_wake_function,
		                          {&wait.link, &wait.link}};
		list_add_tail(&wait.link, &x->wait.waiters);
		do {
			if (signal_pending_state(state, current)) {
				timeout = -ERESTARTSYS;
				break;
			}
			__set_current_state(state);
			spin_unlock_irq(&x->wait.lock);
			timeout = action(timeout);
			spin_lock_irq(&x->wait.lock);
		} while (!x->done_count && timeout);
		list_del(&wait.link);
		if (!x->done_count)
			return timeout;
	}
	if (x->done_count != kDoneForAll)
		x->done_count--;
	// A completion that arrives exactly at expiry still reports success.
	return timeout ?: 1;
}

template <class Action>
__sched long wait_for_common(struct completion *x, Action action, long timeout, int state)
{
	___might_sleep("kernel/sched/completion", 107, 0);
	_cond_resched();
	spin_lock_irq(&x->wait.lock);
	timeout = do_wait_for_common(x, action, timeout, state);
	spin_unlock_irq(&x->wait.lock);
	return timeout;
}

long sleep_timeout(long timeout) { return schedule_timeout(timeout); }
long sleep_timeout_io(long timeout) { return io_schedule_timeout(timeout); }

} // namespace

extern "C" {

void complete(struct completion *x)
{
	unsigned long flags;

	spin_lock_irqsave(&x->wait.lock, flags);
	if (x->done_count != kDoneForAll)
		x->done_count++;
	__wake_up_locked(&x->wait, TASK_NORMAL, 1);
	spin_unlock_irqrestore(&x->wait.lock, flags);
}

void complete_all(struct completion *x)
{
	unsigned long flags;

	spin_lock_irqsave(&x->wait.lock, flags);
	x->done_count = kDoneForAll;
	__wake_up_locked(&x->wait, TASK_NORMAL, 0);
	spin_unlock_irqrestore(&x->wait.lock, flags);
}

bool try_wait_for_completion(struct completion *x)
{
	unsigned long flags;
	bool ret = true;

	if (!READ_ONCE(x->done_count))
		return false;
	spin_lock_irqsave(&x->wait.lock, flags);
	if (!x->done_count)
		ret = false;
	else if (x->done_count != kDoneForAll)
		x->done_count--;
	spin_unlock_irqrestore(&x->wait.lock, flags);
	return ret;
}

// Taking the lock once makes sure a complete() still running on another
// CPU has finished with the record before the caller may free it.
bool completion_done(struct completion *x)
{
	unsigned long flags;

	if (!READ_ONCE(x->done_count))
		return false;
	spin_lock_irqsave(&x->wait.lock, flags);
	spin_unlock_irqrestore(&x->wait.lock, flags);
	return true;
}

__sched void wait_for_completion(struct completion *x)
{
	wait_for_common(x, sleep_timeout, MAX_SCHEDULE_TIMEOUT, TASK_UNINTERRUPTIBLE);
}

__sched unsigned long wait_for_completion_timeout(struct completion *x, unsigned long timeout)
{
	return (unsigned long)wait_for_common(x, sleep_timeout, (long)timeout, TASK_UNINTERRUPTIBLE);
}

__sched int wait_for_completion_interruptible(struct completion *x)
{
	long t = wait_for_common(x, sleep_timeout, MAX_SCHEDULE_TIMEOUT, TASK_INTERRUPTIBLE);
	return t == -ERESTARTSYS ? (int)t : 0;
}

__sched long wait_for_completion_interruptible_timeout(struct completion *x, unsigned long timeout)
{
	return wait_for_common(x, sleep_timeout, (long)timeout, TASK_INTERRUPTIBLE);
}

__sched int wait_for_completion_killable(struct completion *x)
{
	long t = wait_for_common(x, sleep_timeout, MAX_SCHEDULE_TIMEOUT, TASK_KILLABLE);
	return t == -ERESTARTSYS ? (int)t : 0;
}

__sched long wait_for_completion_killable_timeout(struct completion *x, unsigned long timeout)
{
	return wait_for_common(x, sleep_timeout, (long)timeout, TASK_KILLABLE);
}

__sched void wait_for_completion_io(struct completion *x)
{
	wait_for_common(x, sleep_timeout_io, MAX_SCHEDULE_TIMEOUT, TASK_UNINTERRUPTIBLE);
}

__sched unsigned long wait_for_completion_io_timeout(struct completion *x, unsigned long timeout)
{
	return (unsigned long)wait_for_common(x, sleep_timeout_io, (long)timeout, TASK_UNINTERRUPTIBLE);
}

}
