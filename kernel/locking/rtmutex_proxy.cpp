// The RT mutex operations of the priority-inheriting futexes: a lock that
// starts out owned by a task the futex code names, a waiter queued on
// behalf of another task (the requeue), that task's wait and the clean-up
// after it gave up. None of them reports to the validator: the futex
// owns the lock's life, not a lock-taking call site.
#include "rtmutex_internal.h"
#include <zorva/spinlock.h>
#include <zorva/sched.h>
#include <zorva/debug_locks.h>
#include <zorva/errno.h>

extern "C" {

int rt_mutex_futex_trylock(struct rt_mutex *lock) { return rt_mutex_slow_trylock(lock); }

void rt_mutex_futex_release(struct rt_mutex *lock) { rt_mutex_slow_unlock(lock); }

void rt_mutex_init_proxy_locked(struct rt_mutex *lock, struct task_struct *proxy_owner)
{
	__rt_mutex_init(lock, nullptr, nullptr);
	rt_mutex_set_owner(lock, proxy_owner);
}

void rt_mutex_proxy_release(struct rt_mutex *lock, struct task_struct *proxy_owner)
{
	DEBUG_LOCKS_WARN_ON(!rt_mutex_owner(lock));
	rt_mutex_set_owner(lock, nullptr);
}

__no_lock_analysis int rt_mutex_start_proxy_lock(struct rt_mutex *lock, struct rt_mutex_waiter *waiter,
                                                 struct task_struct *task)
{
	raw_spin_lock_irq(&lock->wait_lock);
	if (rt_mutex_try_to_take(lock, task, nullptr)) {
		raw_spin_unlock_irq(&lock->wait_lock);
		return 1;
	}
	int ret = rt_mutex_block(lock, waiter, task, rt_chainwalk::full);
	// The owner let go during the chain walk: the waiter takes it when it
	// runs, so there is no deadlock to report.
	if (ret && !rt_mutex_owner(lock))
		ret = 0;
	if (unlikely(ret))
		rt_mutex_remove_waiter(lock, waiter);
	raw_spin_unlock_irq(&lock->wait_lock);
	rt_mutex_debug_print_deadlock(waiter);
	return ret;
}

__no_lock_analysis int rt_mutex_wait_proxy_lock(struct rt_mutex *lock, struct hrtimer_wake_record *timeout,
                                                struct rt_mutex_waiter *waiter)
{
	raw_spin_lock_irq(&lock->wait_lock);
	set_current_state(TASK_INTERRUPTIBLE);
	int ret = rt_mutex_wait(lock, TASK_INTERRUPTIBLE, timeout, waiter);
	rt_mutex_fixup_waiters(lock);
	raw_spin_unlock_irq(&lock->wait_lock);
	return ret;
}

__no_lock_analysis bool rt_mutex_cleanup_proxy_lock(struct rt_mutex *lock, struct rt_mutex_waiter *waiter)
{
	bool dequeued = false;

	raw_spin_lock_irq(&lock->wait_lock);
	// The lock may have been handed over meanwhile: take it if so.
	rt_mutex_try_to_take(lock, current, waiter);
	if (rt_mutex_owner(lock) != current) {
		rt_mutex_remove_waiter(lock, waiter);
		dequeued = true;
	}
	rt_mutex_fixup_waiters(lock);
	raw_spin_unlock_irq(&lock->wait_lock);
	return dequeued;
}

struct task_struct *rt_mutex_next_owner(struct rt_mutex *lock)
{
	struct rt_mutex_waiter *top = rt_mutex_top_waiter(lock);
	return top ? top->task : nullptr;
}

}
