// Mutexes. Every lock runs one common path: try the owner word; spin while
// the owner runs on a CPU (one spinner at a time, the head of the lock's
// spin queue); then queue on the wait list and sleep. The first waiter,
// once woken and beaten to the mutex, sets the handoff flag: the next
// unlock then passes the mutex to it directly (owner = that task with the
// pick-up flag) instead of releasing it, so it cannot starve. Wound-wait
// mutexes share the path, with their context's ordering rules
// (ww_mutex.cpp).
#include <zorva/mutex.h>
#include <zorva/ww_mutex.h>
#include <zorva/spinlock.h>
#include <zorva/sched.h>
#include <zorva/rcupdate.h>
#include <zorva/debug_locks.h>
#include <zorva/errno.h>
#include <zorva/string.h>
#include <asm/sysreg.h>
#include "mutex_internal.h"

namespace {

// The trylock step: takes the mutex when it names no task, or picks it up
// when it was handed to the current task. Null on success, else the owner.
struct task_struct *trylock_or_owner(struct mutex *lock)
{
	unsigned long curr = (unsigned long)current;
	unsigned long owner = mutex_owner_word(lock);

	for (;;) {
		unsigned long flags = __owner_flags(owner);
		unsigned long task = owner & ~MUTEX_FLAGS;

		if (task) {
			if (task != curr)
				break;
			if (!(flags & MUTEX_FLAG_PICKUP))
				break;
			flags &= ~MUTEX_FLAG_PICKUP;
		} else {
			DEBUG_LOCKS_WARN_ON(flags & MUTEX_FLAG_PICKUP);
		}
		flags &= ~MUTEX_FLAG_HANDOFF;
		long seen = (long)owner;
		if (__atomic_compare_exchange_n(&lock->owner, &seen, (long)(curr | flags), false,
		                                __ATOMIC_ACQUIRE, __ATOMIC_RELAXED))
			return nullptr;
		owner = (unsigned long)seen;
	}
	return __owner_task(owner);
}

void set_flag(struct mutex *lock, unsigned long flag) { __atomic_fetch_or(&lock->owner, (long)flag, __ATOMIC_SEQ_CST); }

void clear_flags(struct mutex *lock, unsigned long flags)
{
	__atomic_fetch_and(&lock->owner, ~(long)flags, __ATOMIC_SEQ_CST);
}

bool waiter_is_first(struct mutex *lock, struct mutex_waiter *waiter)
{
	return list_first_entry(&lock->wait_list, struct mutex_waiter, list) == waiter;
}

// Spins while `owner` holds the mutex and runs. True when the owner
// changed (the mutex may be free), false when spinning should stop.
bool spin_on_owner(struct mutex *lock, struct task_struct *owner, struct ww_context *ww_ctx,
                   struct mutex_waiter *waiter)
{
	bool ret = true;

	rcu_read_lock();
	while (__mutex_owner(lock) == owner) {
		// The owner word is read before the owner's record: the record
		// stays valid inside the read section only while it still owns.
		__atomic_signal_fence(__ATOMIC_SEQ_CST);
		if (!READ_ONCE(owner->on_cpu) || need_resched()) {
			ret = false;
			break;
		}
		if (ww_ctx && !ww_mutex_may_spin(lock, ww_ctx, waiter)) {
			ret = false;
			break;
		}
		cpu_relax();
	}
	rcu_read_unlock();
	return ret;
}

// Whether a spinner without a waiter record should start at all.
bool can_spin_on_owner(struct mutex *lock)
{
	if (need_resched())
		return false;
	bool ok = true;
	rcu_read_lock();
	struct task_struct *owner = __mutex_owner(lock);
	if (owner)
		ok = READ_ONCE(owner->on_cpu);
	rcu_read_unlock();
	return ok;
}

// Optimistic spinning. Without a waiter the spinner first heads the spin
// queue; the first waiter spins without it. True when the mutex was taken.
bool optimistic_spin(struct mutex *lock, struct ww_context *ww_ctx, struct mutex_waiter *waiter)
{
	if (!waiter) {
		if (!can_spin_on_owner(lock))
			goto fail;
		if (!spin_queue_lock(&lock->osq))
			goto fail;
	}
	for (;;) {
		struct task_struct *owner = trylock_or_owner(lock);
		if (!owner)
			break;
		if (!spin_on_owner(lock, owner, ww_ctx, waiter))
			goto fail_unlock;
		cpu_relax();
	}
	if (!waiter)
		spin_queue_unlock(&lock->osq);
	return true;

fail_unlock:
	if (!waiter)
		spin_queue_unlock(&lock->osq);
fail:
	// Stopped for a reschedule: let it happen before sleeping on the lock.
	if (need_resched()) {
		__set_current_state(TASK_RUNNING);
		schedule_preempt_off();
	}
	return false;
}

// ---- Debug bookkeeping of waiters ----

void debug_waiter_init(struct mutex_waiter *waiter)
{
	memset(waiter, MUTEX_DEBUG_INIT, sizeof(*waiter));
	waiter->magic = waiter;
	// Empty until queued, so that a waiter that never was queued frees
	// cleanly.
	INIT_LIST_HEAD(&waiter->list);
}

void debug_add_waiter(struct mutex *lock, struct mutex_waiter *waiter, struct task_struct *task)
{
	DEBUG_LOCKS_WARN_ON(!spin_is_locked(&lock->wait_lock));
	task->blocked_on = waiter;
}

void remove_waiter(struct mutex_waiter *waiter, struct task_struct *task)
{
	DEBUG_LOCKS_WARN_ON(list_empty(&waiter->list));
	DEBUG_LOCKS_WARN_ON(waiter->task != task);
	DEBUG_LOCKS_WARN_ON(task->blocked_on != waiter);
	task->blocked_on = nullptr;
	list_del_init(&waiter->list);
	waiter->task = nullptr;
}

void debug_waiter_free(struct mutex_waiter *waiter)
{
	DEBUG_LOCKS_WARN_ON(!list_empty(&waiter->list));
	memset(waiter, MUTEX_DEBUG_FREE, sizeof(*waiter));
}

void debug_wake_waiter(struct mutex *lock, struct mutex_waiter *waiter)
{
	DEBUG_LOCKS_WARN_ON(!spin_is_locked(&lock->wait_lock));
	DEBUG_LOCKS_WARN_ON(list_empty(&lock->wait_list));
	DEBUG_LOCKS_WARN_ON(waiter->magic != waiter);
	DEBUG_LOCKS_WARN_ON(list_empty(&waiter->list));
}

// Passes the mutex to `task` (null: releases it, keeping the waiters flag).
void handoff(struct mutex *lock, struct task_struct *task)
{
	unsigned long owner = mutex_owner_word(lock);

	for (;;) {
		DEBUG_LOCKS_WARN_ON(__owner_task(owner) != current);
		DEBUG_LOCKS_WARN_ON(owner & MUTEX_FLAG_PICKUP);

		unsigned long next = owner & MUTEX_FLAG_WAITERS;
		next |= (unsigned long)task;
		if (task)
			next |= MUTEX_FLAG_PICKUP;
		long seen = (long)owner;
		if (__atomic_compare_exchange_n(&lock->owner, &seen, (long)next, false, __ATOMIC_RELEASE,
		                                __ATOMIC_RELAXED))
			break;
		owner = (unsigned long)seen;
	}
}

} // namespace

// The common lock path; 0 with the mutex held, or the error of an
// interrupted (-EINTR) or backed-off (-EDEADLK, -EALREADY) wound-wait lock.
__sched __no_lock_analysis int mutex_lock_common(struct mutex *lock, long state, unsigned int subclass,
                                                  struct lockdep_map *nest_lock, unsigned long ip,
                                                  struct ww_context *ww_ctx)
{
	struct ww_mutex *ww = ww_ctx ? container_of(lock, struct ww_mutex, base) : nullptr;
	struct mutex_waiter waiter;
	bool first = false;
	int ret = 0;

	__might_sleep("kernel/locking/mutex.c", __LINE__, 0);
	_cond_resched();
	if (ww_ctx && READ_ONCE(ww->ctx) == ww_ctx)
		return -EALREADY;

	preempt_disable();
	lock_acquire(&lock->dep_map, subclass, 0, LOCKDEP_READ_EXCLUSIVE, 1, nest_lock, ip);

	if (!trylock_or_owner(lock) || optimistic_spin(lock, ww_ctx, nullptr)) {
		if (ww_ctx)
			ww_mutex_set_context_fastpath(ww, ww_ctx);
		preempt_enable();
		return 0;
	}

	spin_lock(&lock->wait_lock);
	if (!trylock_or_owner(lock)) {
		if (ww_ctx)
			ww_mutex_wakeup_for_backoff(lock, ww_ctx);
		goto skip_wait;
	}

	debug_waiter_init(&waiter);
	debug_add_waiter(lock, &waiter, current);

	if (!ww_ctx) {
		list_add_tail(&waiter.list, &lock->wait_list);
		waiter.ww_ctx = MUTEX_POISON_WW_CTX;
	} else {
		ret = ww_mutex_add_waiter(&waiter, lock, ww_ctx);
		if (ret)
			goto err_early_backoff;
		waiter.ww_ctx = ww_ctx;
	}
	waiter.task = current;
	if (waiter_is_first(lock, &waiter))
		set_flag(lock, MUTEX_FLAG_WAITERS);

	set_current_state(state);
	for (;;) {
		// Checked under wait_lock: a hand-over to this task, which also
		// happens under it, cannot slip in between.
		if (!trylock_or_owner(lock))
			goto acquired;
		if (signal_pending_state(state, current)) {
			ret = -EINTR;
			goto err;
		}
		if (ww_ctx && ww_ctx->acquired > 0) {
			ret = ww_mutex_check_stamp(lock, &waiter, ww_ctx);
			if (ret)
				goto err;
		}
		spin_unlock(&lock->wait_lock);
		schedule_preempt_off();

		// Once first, the waiter asks for the next unlock to hand the
		// mutex over. A wound-wait waiter can lose its place, so it looks
		// each time.
		if (ww_ctx || !first) {
			first = waiter_is_first(lock, &waiter);
			if (first)
				set_flag(lock, MUTEX_FLAG_HANDOFF);
		}
		set_current_state(state);
		if (!trylock_or_owner(lock) || (first && optimistic_spin(lock, ww_ctx, &waiter)))
			break;
		spin_lock(&lock->wait_lock);
	}
	spin_lock(&lock->wait_lock);
acquired:
	__set_current_state(TASK_RUNNING);
	remove_waiter(&waiter, current);
	if (list_empty(&lock->wait_list))
		clear_flags(lock, MUTEX_FLAGS);
	debug_waiter_free(&waiter);
skip_wait:
	if (ww_ctx)
		ww_mutex_set_context_slowpath(ww, ww_ctx);
	spin_unlock(&lock->wait_lock);
	preempt_enable();
	return 0;

err:
	__set_current_state(TASK_RUNNING);
	remove_waiter(&waiter, current);
err_early_backoff:
	// A waiter refused before it was queued is not left behind as the
	// task's blocked-on record either.
	if (current->blocked_on == &waiter)
		current->blocked_on = nullptr;
	spin_unlock(&lock->wait_lock);
	debug_waiter_free(&waiter);
	lock_release(&lock->dep_map, 1, ip);
	preempt_enable();
	return ret;
}

// The unlock path of mutexes and wound-wait mutexes.
__sched __no_lock_analysis void mutex_unlock_common(struct mutex *lock, unsigned long ip)
{
	struct task_struct *next = nullptr;
	DEFINE_WAKE_Q(wake_q);

	lock_release(&lock->dep_map, 1, ip);

	unsigned long owner = mutex_owner_word(lock);
	for (;;) {
		DEBUG_LOCKS_WARN_ON(__owner_task(owner) != current);
		DEBUG_LOCKS_WARN_ON(owner & MUTEX_FLAG_PICKUP);

		if (owner & MUTEX_FLAG_HANDOFF)
			break;
		long seen = (long)owner;
		if (__atomic_compare_exchange_n(&lock->owner, &seen, (long)__owner_flags(owner), false,
		                                __ATOMIC_RELEASE, __ATOMIC_RELAXED)) {
			if (owner & MUTEX_FLAG_WAITERS)
				break;
			return;
		}
		owner = (unsigned long)seen;
	}

	spin_lock(&lock->wait_lock);
	if (likely(debug_locks)) {
		DEBUG_LOCKS_WARN_ON(lock->magic != lock);
		DEBUG_LOCKS_WARN_ON(!lock->wait_list.prev && !lock->wait_list.next);
	}
	if (!list_empty(&lock->wait_list)) {
		struct mutex_waiter *waiter = list_first_entry(&lock->wait_list, struct mutex_waiter, list);
		next = waiter->task;
		debug_wake_waiter(lock, waiter);
		wake_q_append(&wake_q, next);
	}
	if (owner & MUTEX_FLAG_HANDOFF)
		handoff(lock, next);
	spin_unlock(&lock->wait_lock);
	wake_q_wake_all(&wake_q);
}

extern "C" {

void __mutex_init(struct mutex *lock, const char *name, struct lockdep_class_key *key)
{
	static struct lockdep_class_key wait_lock_key;

	__atomic_store_n(&lock->owner, 0, __ATOMIC_RELAXED);
	__raw_spin_lock_init(&lock->wait_lock.rlock, "&(&lock->wait_lock)->rlock", &wait_lock_key);
	spin_queue_init(&lock->osq);
	INIT_LIST_HEAD(&lock->wait_list);
	debug_check_no_locks_freed(lock, sizeof(*lock));
	lockdep_init_map(&lock->dep_map, name, key, 0);
	lock->magic = lock;
}

void mutex_destroy(struct mutex *lock)
{
	DEBUG_LOCKS_WARN_ON(mutex_is_locked(lock));
	lock->magic = nullptr;
}

__sched void mutex_lock_nested(struct mutex *lock, unsigned int subclass)
{
	mutex_lock_common(lock, TASK_UNINTERRUPTIBLE, subclass, nullptr, _RET_IP_, nullptr);
}

__sched void _mutex_lock_nest_lock(struct mutex *lock, struct lockdep_map *nest_lock)
{
	mutex_lock_common(lock, TASK_UNINTERRUPTIBLE, 0, nest_lock, _RET_IP_, nullptr);
}

__sched int mutex_lock_interruptible_nested(struct mutex *lock, unsigned int subclass)
{
	return mutex_lock_common(lock, TASK_INTERRUPTIBLE, subclass, nullptr, _RET_IP_, nullptr);
}

__sched int mutex_lock_killable_nested(struct mutex *lock, unsigned int subclass)
{
	return mutex_lock_common(lock, TASK_KILLABLE, subclass, nullptr, _RET_IP_, nullptr);
}

__sched void mutex_lock_io_nested(struct mutex *lock, unsigned int subclass)
{
	int token = io_wait_begin();
	mutex_lock_common(lock, TASK_UNINTERRUPTIBLE, subclass, nullptr, _RET_IP_, nullptr);
	io_wait_end(token);
}

__no_lock_analysis int mutex_trylock(struct mutex *lock)
{
	if (trylock_or_owner(lock))
		return 0;
	lock_acquire(&lock->dep_map, 0, 1, LOCKDEP_READ_EXCLUSIVE, 1, nullptr, _RET_IP_);
	return 1;
}

__sched void mutex_unlock(struct mutex *lock) { mutex_unlock_common(lock, _RET_IP_); }

__sched int atomic_dec_and_mutex_lock(atomic_t *count, struct mutex *lock)
{
	// Decrement unless that would reach 0.
	int old = atomic_read(count);
	while (old != 1) {
		if (__atomic_compare_exchange_n(&count->counter, &old, old - 1, false, __ATOMIC_SEQ_CST,
		                                __ATOMIC_RELAXED))
			return 0;
	}
	mutex_lock(lock);
	if (!atomic_dec_and_test(count)) {
		mutex_unlock(lock);
		return 0;
	}
	return 1;
}

}
