// RT mutexes: waiters sorted by priority in the lock's tree; each owner
// keeps the top waiter of every lock it holds in its pi_waiters tree, and
// the scheduler runs it at the priority of the highest of those. Blocking
// propagates a boost along the chain of owners that are blocked themselves
// (the chain walk); leaving the wait, a priority change and an unlock take
// the boost back. Lock order: a lock's wait_lock, then a task's pi_lock;
// the chain walk, which goes the other way, only try-locks wait_lock.
#include <zorva/rtmutex.h>
#include <zorva/spinlock.h>
#include <zorva/sched.h>
#include <zorva/task.h>
#include <zorva/hrtimer.h>
#include <zorva/debug_locks.h>
#include <zorva/errno.h>
#include <zorva/printk.h>
#include <asm/sysreg.h>
#include "rtmutex_internal.h"

int max_lock_depth = 1024;

namespace {

// ---- Owner word ----

void set_owner(struct rt_mutex *lock, struct task_struct *owner)
{
	unsigned long val = (unsigned long)owner;
	if (rt_mutex_has_waiters(lock))
		val |= RT_MUTEX_HAS_WAITERS;
	WRITE_ONCE(lock->owner, (struct task_struct *)val);
}

void mark_waiters(struct rt_mutex *lock)
{
	__atomic_fetch_or((unsigned long *)&lock->owner, RT_MUTEX_HAS_WAITERS, __ATOMIC_RELAXED);
}

// ---- Waiter order ----

bool waiter_less(const struct rt_mutex_waiter *left, const struct rt_mutex_waiter *right)
{
	if (left->prio < right->prio)
		return true;
	// Deadline tasks all have the same priority: earlier deadline first.
	if (left->prio < 0 && left->prio == right->prio)
		return (s64)(left->deadline - right->deadline) < 0;
	return false;
}

bool waiter_equal(const struct rt_mutex_waiter *left, const struct rt_mutex_waiter *right)
{
	if (left->prio != right->prio)
		return false;
	if (left->prio < 0)
		return left->deadline == right->deadline;
	return true;
}

// The task as a would-be waiter, with its current priority and deadline.
struct rt_mutex_waiter as_waiter(const struct task_struct *task)
{
	struct rt_mutex_waiter w = {};
	w.prio = task->prio;
	w.deadline = task->dl.deadline;
	return w;
}

// ---- The two trees (the lock's waiters, an owner's pi_waiters) ----

// Which node of the waiter a tree links.
enum class tree { lock, pi };

template <tree T> struct rb_tree_node *node_of(struct rt_mutex_waiter *waiter)
{
	return T == tree::lock ? &waiter->tree_entry : &waiter->pi_tree_entry;
}

template <tree T> struct rt_mutex_waiter *waiter_of(struct rb_tree_node *node)
{
	if constexpr (T == tree::lock)
		return rb_entry(node, struct rt_mutex_waiter, tree_entry);
	else
		return rb_entry(node, struct rt_mutex_waiter, pi_tree_entry);
}

template <tree T> void tree_insert(struct rb_tree_root_cached *root, struct rt_mutex_waiter *waiter)
{
	struct rb_tree_node **link = &root->root.node, *parent = nullptr;
	bool leftmost = true;

	while (*link) {
		parent = *link;
		if (waiter_less(waiter, waiter_of<T>(parent))) {
			link = &parent->left;
		} else {
			link = &parent->right;
			leftmost = false;
		}
	}
	rb_link_node(node_of<T>(waiter), parent, link);
	rb_insert_color_cached(node_of<T>(waiter), root, leftmost);
}

// A waiter that is in no tree is left alone.
template <tree T> void tree_erase(struct rb_tree_root_cached *root, struct rt_mutex_waiter *waiter)
{
	struct rb_tree_node *node = node_of<T>(waiter);
	if (RB_EMPTY_NODE(node))
		return;
	rb_erase_cached(node, root);
	RB_CLEAR_NODE(node);
}

void enqueue(struct rt_mutex *lock, struct rt_mutex_waiter *w) { tree_insert<tree::lock>(&lock->waiters, w); }
void dequeue(struct rt_mutex *lock, struct rt_mutex_waiter *w) { tree_erase<tree::lock>(&lock->waiters, w); }
void enqueue_pi(struct task_struct *t, struct rt_mutex_waiter *w) { tree_insert<tree::pi>(&t->pi_waiters, w); }
void dequeue_pi(struct task_struct *t, struct rt_mutex_waiter *w) { tree_erase<tree::pi>(&t->pi_waiters, w); }

bool task_has_pi_waiters(const struct task_struct *task) { return !RB_EMPTY_ROOT(&task->pi_waiters.root); }

struct rt_mutex_waiter *task_top_pi_waiter(struct task_struct *task)
{
	return waiter_of<tree::pi>(rb_first_cached(&task->pi_waiters));
}

struct rt_mutex *task_blocked_on_lock(const struct task_struct *task)
{
	return task->pi_blocked_on ? task->pi_blocked_on->lock : nullptr;
}

// The scheduler runs the task at the priority of its top PI waiter, or at
// its own. Its pi_lock is held.
__no_lock_analysis void adjust_prio(struct task_struct *task)
{
	struct task_struct *pi_task = task_has_pi_waiters(task) ? task_top_pi_waiter(task)->task : nullptr;
	sched_set_pi_prio(task, pi_task);
}

// ---- Taking the lock ----

// With wait_lock held: makes `task` the owner when the lock is free and
// the task may have it (it is the top waiter, or would be before it).
__no_lock_analysis bool try_to_take(struct rt_mutex *lock, struct task_struct *task,
                                    struct rt_mutex_waiter *waiter)
{
	// Anyone releasing the lock meanwhile must take wait_lock.
	mark_waiters(lock);
	if (rt_mutex_owner(lock))
		return false;

	if (waiter) {
		if (waiter != rt_mutex_top_waiter(lock))
			return false;
		dequeue(lock, waiter);
	} else if (rt_mutex_has_waiters(lock)) {
		struct rt_mutex_waiter self = as_waiter(task);
		if (!waiter_less(&self, rt_mutex_top_waiter(lock)))
			return false;
	} else {
		set_owner(lock, task);
		return true;
	}

	raw_spin_lock(&task->pi_lock);
	task->pi_blocked_on = nullptr;
	// The remaining top waiter now boosts the new owner (it is not above
	// the owner's own priority, which it waited behind).
	if (rt_mutex_has_waiters(lock))
		enqueue_pi(task, rt_mutex_top_waiter(lock));
	raw_spin_unlock(&task->pi_lock);

	set_owner(lock, task);
	return true;
}

// The chain walk: from `task` (a reference held, dropped here), which is
// blocked on `next_lock`, re-sort each waiter and re-boost each owner
// along the chain. A deadlock is -EDEADLK.
__no_lock_analysis int adjust_prio_chain(struct task_struct *task, enum rt_chainwalk chwalk,
                                         struct rt_mutex *orig_lock, struct rt_mutex *next_lock,
                                         struct rt_mutex_waiter *orig_waiter, struct task_struct *top_task)
{
	struct rt_mutex_waiter *waiter, *top_waiter = orig_waiter, *prerequeue_top_waiter;
	struct rt_mutex *lock;
	// Every walk that carries a waiter looks for deadlocks in this build.
	bool detect_deadlock = orig_waiter != nullptr;
	bool requeue = true;
	int depth = 0, ret = 0;

again:
	if (++depth > max_lock_depth) {
		static int prev_max;
		if (prev_max != max_lock_depth) {
			prev_max = max_lock_depth;
			printk(KERN_WARNING "Maximum lock depth %d reached task: %s (%d)\n", max_lock_depth,
			       top_task->comm, top_task->pid);
		}
		put_task_struct(task);
		return -EDEADLK;
	}
retry:
	raw_spin_lock_irq(&task->pi_lock);
	waiter = task->pi_blocked_on;
	// The chain changed under us: nothing left to do.
	if (!waiter)
		goto out_unlock_pi;
	if (orig_waiter && !rt_mutex_owner(orig_lock))
		goto out_unlock_pi;
	if (next_lock != waiter->lock)
		goto out_unlock_pi;

	if (top_waiter) {
		if (!task_has_pi_waiters(task))
			goto out_unlock_pi;
		// The boost we carry is not the one that decides this task's
		// priority: follow the chain only to look for deadlocks.
		if (top_waiter != task_top_pi_waiter(task)) {
			if (!detect_deadlock)
				goto out_unlock_pi;
			requeue = false;
		}
	}
	{
		struct rt_mutex_waiter self = as_waiter(task);
		if (waiter_equal(waiter, &self)) {
			if (!detect_deadlock)
				goto out_unlock_pi;
			requeue = false;
		}
	}

	lock = waiter->lock;
	if (!raw_spin_trylock(&lock->wait_lock)) {
		raw_spin_unlock_irq(&task->pi_lock);
		cpu_relax();
		goto retry;
	}

	if (lock == orig_lock || rt_mutex_owner(lock) == top_task) {
		rt_mutex_debug_deadlock(chwalk, orig_waiter, lock);
		raw_spin_unlock(&lock->wait_lock);
		ret = -EDEADLK;
		goto out_unlock_pi;
	}

	if (!requeue) {
		raw_spin_unlock(&task->pi_lock);
		put_task_struct(task);
		if (!rt_mutex_owner(lock)) {
			raw_spin_unlock_irq(&lock->wait_lock);
			return 0;
		}
		task = rt_mutex_owner(lock);
		get_task_struct(task);
		raw_spin_lock(&task->pi_lock);
		next_lock = task_blocked_on_lock(task);
		top_waiter = rt_mutex_top_waiter(lock);
		raw_spin_unlock(&task->pi_lock);
		raw_spin_unlock_irq(&lock->wait_lock);
		if (!next_lock)
			goto out_put_task;
		goto again;
	}

	// Re-sort the task's waiter with its current priority.
	prerequeue_top_waiter = rt_mutex_top_waiter(lock);
	dequeue(lock, waiter);
	waiter->prio = task->prio;
	waiter->deadline = task->dl.deadline;
	enqueue(lock, waiter);
	raw_spin_unlock(&task->pi_lock);
	put_task_struct(task);

	if (!rt_mutex_owner(lock)) {
		// Released meanwhile: the new top waiter takes it.
		if (prerequeue_top_waiter != rt_mutex_top_waiter(lock))
			wake_up_process(rt_mutex_top_waiter(lock)->task);
		raw_spin_unlock_irq(&lock->wait_lock);
		return 0;
	}

	task = rt_mutex_owner(lock);
	get_task_struct(task);
	raw_spin_lock(&task->pi_lock);
	if (waiter == rt_mutex_top_waiter(lock)) {
		// Became (or stayed) the top waiter: it boosts the owner.
		dequeue_pi(task, prerequeue_top_waiter);
		enqueue_pi(task, waiter);
		adjust_prio(task);
	} else if (prerequeue_top_waiter == waiter) {
		// Was the top waiter and no longer is: the new top one boosts.
		dequeue_pi(task, waiter);
		waiter = rt_mutex_top_waiter(lock);
		enqueue_pi(task, waiter);
		adjust_prio(task);
	}
	next_lock = task_blocked_on_lock(task);
	top_waiter = rt_mutex_top_waiter(lock);
	raw_spin_unlock(&task->pi_lock);
	raw_spin_unlock_irq(&lock->wait_lock);

	if (!next_lock)
		goto out_put_task;
	// The owner's priority did not change: further owners keep theirs.
	if (!detect_deadlock && waiter != top_waiter)
		goto out_put_task;
	goto again;

out_unlock_pi:
	raw_spin_unlock_irq(&task->pi_lock);
out_put_task:
	put_task_struct(task);
	return ret;
}

// Queues the waiter and boosts the owner; wait_lock held (dropped around a
// chain walk).
__no_lock_analysis int task_blocks_on(struct rt_mutex *lock, struct rt_mutex_waiter *waiter,
                                      struct task_struct *task, enum rt_chainwalk chwalk)
{
	struct task_struct *owner = rt_mutex_owner(lock);
	struct rt_mutex_waiter *top_waiter = waiter;
	bool chain_walk = false;

	if (owner == task) {
		waiter->task = task;
		rt_mutex_debug_self_deadlock(chwalk, waiter, lock, task);
		return -EDEADLK;
	}

	raw_spin_lock(&task->pi_lock);
	waiter->task = task;
	waiter->lock = lock;
	waiter->prio = task->prio;
	waiter->deadline = task->dl.deadline;
	if (rt_mutex_has_waiters(lock))
		top_waiter = rt_mutex_top_waiter(lock);
	enqueue(lock, waiter);
	task->pi_blocked_on = waiter;
	raw_spin_unlock(&task->pi_lock);

	if (!owner)
		return 0;

	raw_spin_lock(&owner->pi_lock);
	if (waiter == rt_mutex_top_waiter(lock)) {
		dequeue_pi(owner, top_waiter);
		enqueue_pi(owner, waiter);
		adjust_prio(owner);
		if (owner->pi_blocked_on)
			chain_walk = true;
	} else {
		// Not the top waiter: the walk only looks for deadlocks.
		chain_walk = true;
	}
	struct rt_mutex *next_lock = task_blocked_on_lock(owner);
	raw_spin_unlock(&owner->pi_lock);

	if (!chain_walk || !next_lock)
		return 0;

	get_task_struct(owner);
	raw_spin_unlock_irq(&lock->wait_lock);
	int res = adjust_prio_chain(owner, chwalk, lock, next_lock, waiter, task);
	raw_spin_lock_irq(&lock->wait_lock);
	return res;
}

// The current task leaves the wait (signal, time-out, deadlock); wait_lock
// held (dropped around a chain walk).
__no_lock_analysis void remove_waiter(struct rt_mutex *lock, struct rt_mutex_waiter *waiter)
{
	bool is_top_waiter = waiter == rt_mutex_top_waiter(lock);
	struct task_struct *owner = rt_mutex_owner(lock);
	struct task_struct *task = waiter->task ? waiter->task : current;

	raw_spin_lock(&task->pi_lock);
	dequeue(lock, waiter);
	task->pi_blocked_on = nullptr;
	raw_spin_unlock(&task->pi_lock);

	if (!owner || !is_top_waiter)
		return;

	raw_spin_lock(&owner->pi_lock);
	dequeue_pi(owner, waiter);
	if (rt_mutex_has_waiters(lock))
		enqueue_pi(owner, rt_mutex_top_waiter(lock));
	adjust_prio(owner);
	struct rt_mutex *next_lock = task_blocked_on_lock(owner);
	raw_spin_unlock(&owner->pi_lock);

	if (!next_lock)
		return;
	get_task_struct(owner);
	raw_spin_unlock_irq(&lock->wait_lock);
	adjust_prio_chain(owner, rt_chainwalk::min, lock, next_lock, nullptr, current);
	raw_spin_lock_irq(&lock->wait_lock);
}

// The sleep loop: until the waiter takes the lock, a signal comes
// (interruptible) or the timer expired.
__no_lock_analysis int wait_for_lock(struct rt_mutex *lock, long state, struct hrtimer_wake_record *timeout,
                                     struct rt_mutex_waiter *waiter)
{
	int ret = 0;

	for (;;) {
		if (try_to_take(lock, current, waiter))
			break;
		if (state == TASK_INTERRUPTIBLE) {
			if (signal_pending_state(state, current))
				ret = -EINTR;
			if (timeout && !READ_ONCE(timeout->task))
				ret = -ETIMEDOUT;
			if (ret)
				break;
		}
		raw_spin_unlock_irq(&lock->wait_lock);
		rt_mutex_debug_print_deadlock(waiter);
		schedule();
		raw_spin_lock_irq(&lock->wait_lock);
		set_current_state(state);
	}
	__set_current_state(TASK_RUNNING);
	return ret;
}

__sched __no_lock_analysis int slowlock(struct rt_mutex *lock, long state, struct hrtimer_wake_record *timeout,
                                        enum rt_chainwalk chwalk)
{
	struct rt_mutex_waiter waiter;
	unsigned long flags;
	int ret = 0;

	rt_mutex_init_waiter(&waiter);

	raw_spin_lock_irqsave(&lock->wait_lock, flags);
	if (try_to_take(lock, current, nullptr)) {
		raw_spin_unlock_irqrestore(&lock->wait_lock, flags);
		return 0;
	}

	set_current_state(state);
	if (timeout)
		hrtimer_start_range_ns(&timeout->timer, hrtimer_get_expires(&timeout->timer), 0, HRTIMER_MODE_ABS);

	ret = task_blocks_on(lock, &waiter, current, chwalk);
	if (likely(!ret))
		ret = wait_for_lock(lock, state, timeout, &waiter);

	if (unlikely(ret)) {
		__set_current_state(TASK_RUNNING);
		if (rt_mutex_has_waiters(lock))
			remove_waiter(lock, &waiter);
		if (ret == -EDEADLK && chwalk == rt_chainwalk::min) {
			// A deadlock no caller can resolve: report and park.
			raw_spin_unlock_irqrestore(&lock->wait_lock, flags);
			rt_mutex_debug_print_deadlock(&waiter);
			for (;;) {
				set_current_state(TASK_INTERRUPTIBLE);
				schedule();
			}
		}
	}

	rt_mutex_fixup_waiters(lock);
	raw_spin_unlock_irqrestore(&lock->wait_lock, flags);
	if (timeout)
		hrtimer_cancel(&timeout->timer);
	rt_mutex_debug_free_waiter(&waiter);
	return ret;
}

__sched int lock_common(struct rt_mutex *lock, long state, struct hrtimer_wake_record *timeout,
                        unsigned long ip)
{
	__might_sleep("kernel/locking/rtmutex.c", __LINE__, 0);
	_cond_resched();
	lock_acquire(&lock->dep_map, 0, 0, LOCKDEP_READ_EXCLUSIVE, 1, nullptr, ip);
	int ret = slowlock(lock, state, timeout, rt_chainwalk::min);
	if (ret)
		lock_release(&lock->dep_map, 1, ip);
	return ret;
}

// Hands the lock to its top waiter; wait_lock held. The waiter stays
// queued and takes the lock itself; until then the owner word holds only
// the waiters bit, so no lower task can steal the lock past it.
__no_lock_analysis void mark_wakeup_next_waiter(struct wake_q_head *wake_q, struct rt_mutex *lock)
{
	raw_spin_lock(&current->pi_lock);
	struct rt_mutex_waiter *waiter = rt_mutex_top_waiter(lock);
	dequeue_pi(current, waiter);
	adjust_prio(current);
	WRITE_ONCE(lock->owner, (struct task_struct *)RT_MUTEX_HAS_WAITERS);
	// The de-boosted task runs on until the woken waiter is queued.
	preempt_disable();
	wake_q_append(wake_q, waiter->task);
	raw_spin_unlock(&current->pi_lock);
}

} // namespace

__no_lock_analysis void rt_mutex_fixup_waiters(struct rt_mutex *lock)
{
	unsigned long owner = (unsigned long)READ_ONCE(lock->owner);
	if (!rt_mutex_has_waiters(lock))
		WRITE_ONCE(lock->owner, (struct task_struct *)(owner & ~RT_MUTEX_HAS_WAITERS));
}

__no_lock_analysis int rt_mutex_slow_trylock(struct rt_mutex *lock)
{
	if (rt_mutex_owner(lock))
		return 0;

	unsigned long flags;
	raw_spin_lock_irqsave(&lock->wait_lock, flags);
	bool taken = try_to_take(lock, current, nullptr);
	rt_mutex_fixup_waiters(lock);
	raw_spin_unlock_irqrestore(&lock->wait_lock, flags);
	return taken;
}

__no_lock_analysis void rt_mutex_slow_unlock(struct rt_mutex *lock)
{
	DEFINE_WAKE_Q(wake_q);
	unsigned long flags;

	raw_spin_lock_irqsave(&lock->wait_lock, flags);
	DEBUG_LOCKS_WARN_ON(rt_mutex_owner(lock) != current);
	if (!rt_mutex_has_waiters(lock)) {
		WRITE_ONCE(lock->owner, nullptr);
		raw_spin_unlock_irqrestore(&lock->wait_lock, flags);
		return;
	}
	mark_wakeup_next_waiter(&wake_q, lock);
	raw_spin_unlock_irqrestore(&lock->wait_lock, flags);
	wake_q_wake_all(&wake_q);
	preempt_enable();
}

__no_lock_analysis bool rt_mutex_try_to_take(struct rt_mutex *lock, struct task_struct *task,
                                             struct rt_mutex_waiter *waiter)
{
	return try_to_take(lock, task, waiter);
}

int rt_mutex_block(struct rt_mutex *lock, struct rt_mutex_waiter *waiter, struct task_struct *task,
                   enum rt_chainwalk chwalk)
{
	return task_blocks_on(lock, waiter, task, chwalk);
}

void rt_mutex_remove_waiter(struct rt_mutex *lock, struct rt_mutex_waiter *waiter)
{
	remove_waiter(lock, waiter);
}

int rt_mutex_wait(struct rt_mutex *lock, long state, struct hrtimer_wake_record *timeout,
                  struct rt_mutex_waiter *waiter)
{
	return wait_for_lock(lock, state, timeout, waiter);
}

void rt_mutex_set_owner(struct rt_mutex *lock, struct task_struct *owner) { set_owner(lock, owner); }

extern "C" {

void __rt_mutex_init(struct rt_mutex *lock, const char *name, struct lockdep_class_key *key)
{
	static struct lockdep_class_key wait_lock_key;

	lock->owner = nullptr;
	__raw_spin_lock_init(&lock->wait_lock, "&lock->wait_lock", &wait_lock_key);
	lock->waiters = RB_ROOT_CACHED;
	lock->save_state = 0;
	lock->file = nullptr;
	lock->line = 0;
	lock->name = nullptr;
	if (name && key) {
		debug_check_no_locks_freed(lock, sizeof(*lock));
		lock->name = name;
		lockdep_init_map(&lock->dep_map, name, key, 0);
	}
	lock->magic = lock;
}

void rt_mutex_destroy(struct rt_mutex *lock)
{
	WARN_ON(rt_mutex_is_locked(lock));
	lock->magic = nullptr;
}

__sched void rt_mutex_lock(struct rt_mutex *lock)
{
	lock_common(lock, TASK_UNINTERRUPTIBLE, nullptr, _RET_IP_);
}

__sched int rt_mutex_lock_interruptible(struct rt_mutex *lock)
{
	return lock_common(lock, TASK_INTERRUPTIBLE, nullptr, _RET_IP_);
}

__sched int rt_mutex_timed_lock(struct rt_mutex *lock, struct hrtimer_wake_record *timeout)
{
	return lock_common(lock, TASK_INTERRUPTIBLE, timeout, _RET_IP_);
}

__no_lock_analysis int rt_mutex_trylock(struct rt_mutex *lock)
{
	if (WARN_ON_ONCE(in_irq() || (preempt_count() & NMI_MASK) || in_serving_softirq()))
		return 0;
	int taken = rt_mutex_slow_trylock(lock);
	if (taken)
		lock_acquire(&lock->dep_map, 0, 1, LOCKDEP_READ_EXCLUSIVE, 1, nullptr, _RET_IP_);
	return taken;
}

void rt_mutex_unlock(struct rt_mutex *lock)
{
	lock_release(&lock->dep_map, 1, _RET_IP_);
	rt_mutex_slow_unlock(lock);
}

__no_lock_analysis void rt_mutex_adjust_pi(struct task_struct *task)
{
	unsigned long flags;

	raw_spin_lock_irqsave(&task->pi_lock, flags);
	struct rt_mutex_waiter *waiter = task->pi_blocked_on;
	struct rt_mutex_waiter self = as_waiter(task);
	if (!waiter || waiter_equal(waiter, &self)) {
		raw_spin_unlock_irqrestore(&task->pi_lock, flags);
		return;
	}
	struct rt_mutex *next_lock = waiter->lock;
	raw_spin_unlock_irqrestore(&task->pi_lock, flags);

	get_task_struct(task);
	adjust_prio_chain(task, rt_chainwalk::min, nullptr, next_lock, nullptr, task);
}

void rt_mutex_init_waiter(struct rt_mutex_waiter *waiter)
{
	rt_mutex_debug_init_waiter(waiter);
	RB_CLEAR_NODE(&waiter->tree_entry);
	RB_CLEAR_NODE(&waiter->pi_tree_entry);
	waiter->task = nullptr;
}

void rt_mutex_init_task(struct task_struct *task)
{
	task->pi_waiters = RB_ROOT_CACHED;
	task->pi_blocked_on = nullptr;
	task->blocked_on = nullptr;
}

}
