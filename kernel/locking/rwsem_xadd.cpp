// The contended paths of the reader-writer semaphores. Waiters queue on
// the wait list under wait_lock (interrupts off); the waiting bias is in
// the count exactly while the list is non-empty. A release that leaves
// waiters and no active locker wakes either the writer at the head (which
// takes the lock itself) or the run of readers at the head, whom the waker
// grants the lock by adding them to the count before they run. Writers
// first spin while a writer owner runs, and may take a lock that shows no
// active locker ahead of the queue.
#include "rwsem_internal.h"
#include <zorva/spinlock.h>
#include <zorva/sched.h>
#include <zorva/task.h>
#include <zorva/rcupdate.h>
#include <zorva/err.h>
#include <zorva/irqflags.h>
#include <zorva/errno.h>
#include <asm/sysreg.h>

namespace {

enum class waiter_type { write = 0, read = 1 };

// On the waiter's stack. A reader's `task` is cleared by the waker once
// the lock is granted to it.
struct rwsem_waiter {
	struct list_head list;
	struct task_struct *task;
	waiter_type type;
};

enum class wake_type {
	any = 0,		// the head writer, or the head readers
	readers = 1,		// readers only: the caller tries for the write lock
	read_owned = 2,		// the caller already holds a read grant
};

long count_add_return(struct rw_semaphore *sem, long delta)
{
	return __atomic_add_fetch(&sem->count, delta, __ATOMIC_SEQ_CST);
}

void count_add(struct rw_semaphore *sem, long delta) { __atomic_fetch_add(&sem->count, delta, __ATOMIC_SEQ_CST); }

// Wakes (onto `wake_q`) what the head of the non-empty wait list allows.
void mark_wake(struct rw_semaphore *sem, wake_type type, struct wake_q_head *wake_q)
{
	struct rwsem_waiter *waiter = list_first_entry(&sem->wait_list, struct rwsem_waiter, list);
	long adjustment = 0;

	if (waiter->type == waiter_type::write) {
		if (type == wake_type::any)
			wake_q_append(wake_q, waiter->task);
		return;
	}

	// Grant one read lock first, so that a writer cannot slip in while the
	// readers are being woken.
	if (type != wake_type::read_owned) {
		adjustment = RWSEM_ACTIVE_READ_BIAS;
		for (;;) {
			long old = __atomic_fetch_add(&sem->count, adjustment, __ATOMIC_SEQ_CST);
			if (old >= RWSEM_WAITING_BIAS)
				break;
			// A writer got in: undo, and give up unless it left again.
			if (count_add_return(sem, -adjustment) < RWSEM_WAITING_BIAS)
				return;
		}
		rwsem_set_reader_owned(sem);
	}

	long woken = 0;
	struct list_head *pos = sem->wait_list.next;
	while (pos != &sem->wait_list) {
		waiter = list_entry(pos, struct rwsem_waiter, list);
		if (waiter->type == waiter_type::write)
			break;
		pos = pos->next;
		woken++;
		struct task_struct *task = waiter->task;
		get_task_struct(task);
		list_del(&waiter->list);
		// After this store the waiter may return and its stack go.
		__atomic_store_n(&waiter->task, nullptr, __ATOMIC_RELEASE);
		wake_q_append(wake_q, task);
		put_task_struct(task);
	}

	adjustment = woken * RWSEM_ACTIVE_READ_BIAS - adjustment;
	if (list_empty(&sem->wait_list))
		adjustment -= RWSEM_WAITING_BIAS;
	if (adjustment)
		count_add(sem, adjustment);
}

// A queued writer's attempt, wait_lock held: only when no one is active.
bool try_write_lock(long count, struct rw_semaphore *sem)
{
	if (count != RWSEM_WAITING_BIAS)
		return false;
	long next = list_is_singular(&sem->wait_list) ? RWSEM_ACTIVE_WRITE_BIAS
	                                              : RWSEM_ACTIVE_WRITE_BIAS + RWSEM_WAITING_BIAS;
	if (__atomic_compare_exchange_n(&sem->count, &count, next, false, __ATOMIC_ACQUIRE, __ATOMIC_RELAXED)) {
		rwsem_set_owner(sem, current);
		return true;
	}
	return false;
}

// A spinning writer's attempt, ahead of the queue.
bool try_write_lock_unqueued(struct rw_semaphore *sem)
{
	long count = rwsem_count(sem);

	while (count == 0 || count == RWSEM_WAITING_BIAS) {
		if (__atomic_compare_exchange_n(&sem->count, &count, count + RWSEM_ACTIVE_WRITE_BIAS, false,
		                                __ATOMIC_ACQUIRE, __ATOMIC_RELAXED)) {
			rwsem_set_owner(sem, current);
			return true;
		}
	}
	return false;
}

bool owner_is_writer(struct task_struct *owner) { return owner && owner != RWSEM_READER_OWNED; }

bool can_spin_on_owner(struct rw_semaphore *sem)
{
	if (need_resched())
		return false;
	bool ok = true;
	rcu_read_lock();
	struct task_struct *owner = READ_ONCE(sem->owner);
	if (owner == RWSEM_READER_OWNED)
		ok = false;
	else if (owner)
		ok = READ_ONCE(owner->on_cpu);
	rcu_read_unlock();
	return ok;
}

// Spins while the same writer owns the semaphore and runs. False when the
// spinning should stop (the owner left its CPU, a reschedule is due, or
// readers own the semaphore now).
bool spin_on_owner(struct rw_semaphore *sem)
{
	struct task_struct *owner = READ_ONCE(sem->owner);

	if (owner_is_writer(owner)) {
		rcu_read_lock();
		while (READ_ONCE(sem->owner) == owner) {
			if (!READ_ONCE(owner->on_cpu) || need_resched()) {
				rcu_read_unlock();
				return false;
			}
			cpu_relax();
		}
		rcu_read_unlock();
	}
	return READ_ONCE(sem->owner) != RWSEM_READER_OWNED;
}

bool optimistic_spin(struct rw_semaphore *sem)
{
	bool taken = false;

	preempt_disable();
	if (!can_spin_on_owner(sem))
		goto done;
	if (!spin_queue_lock(&sem->osq))
		goto done;
	while (spin_on_owner(sem)) {
		if (try_write_lock_unqueued(sem)) {
			taken = true;
			break;
		}
		// No owner: it may be a writer between its add and its owner
		// store, or readers. Real-time tasks do not spin on those, since
		// they might starve the very owner they wait for.
		if (!READ_ONCE(sem->owner) && (need_resched() || current->prio < MAX_RT_PRIO))
			break;
		cpu_relax();
	}
	spin_queue_unlock(&sem->osq);
done:
	preempt_enable();
	return taken;
}

__sched struct rw_semaphore *down_write_failed(struct rw_semaphore *sem, long state)
{
	struct rwsem_waiter waiter;
	DEFINE_WAKE_Q(wake_q);

	// No longer an active locker until the lock is really ours.
	long count = count_add_return(sem, -RWSEM_ACTIVE_WRITE_BIAS);

	if (optimistic_spin(sem))
		return sem;

	waiter.task = current;
	waiter.type = waiter_type::write;

	raw_spin_lock_irq(&sem->wait_lock);
	bool waiting = !list_empty(&sem->wait_list);
	list_add_tail(&waiter.list, &sem->wait_list);
	if (waiting) {
		// Only readers active: let the queued readers join them.
		count = rwsem_count(sem);
		if (count > RWSEM_WAITING_BIAS) {
			mark_wake(sem, wake_type::readers, &wake_q);
			raw_spin_unlock_irq(&sem->wait_lock);
			wake_q_wake_all(&wake_q);
			wake_q = {WAKE_Q_TAIL, &wake_q.first};
			raw_spin_lock_irq(&sem->wait_lock);
		}
	} else {
		count = count_add_return(sem, RWSEM_WAITING_BIAS);
	}

	set_current_state(state);
	for (;;) {
		if (try_write_lock(count, sem))
			break;
		raw_spin_unlock_irq(&sem->wait_lock);
		do {
			if (signal_pending_state(state, current))
				goto out_nolock;
			schedule();
			set_current_state(state);
		} while ((count = rwsem_count(sem)) & RWSEM_ACTIVE_MASK);
		raw_spin_lock_irq(&sem->wait_lock);
	}
	__set_current_state(TASK_RUNNING);
	list_del(&waiter.list);
	raw_spin_unlock_irq(&sem->wait_lock);
	return sem;

out_nolock:
	__set_current_state(TASK_RUNNING);
	raw_spin_lock_irq(&sem->wait_lock);
	list_del(&waiter.list);
	if (list_empty(&sem->wait_list))
		count_add(sem, -RWSEM_WAITING_BIAS);
	else
		mark_wake(sem, wake_type::any, &wake_q);
	raw_spin_unlock_irq(&sem->wait_lock);
	wake_q_wake_all(&wake_q);
	return (struct rw_semaphore *)ERR_PTR(-EINTR);
}

} // namespace

__sched struct rw_semaphore *rwsem_down_read_failed(struct rw_semaphore *sem)
{
	long adjustment = -RWSEM_ACTIVE_READ_BIAS;
	struct rwsem_waiter waiter;
	DEFINE_WAKE_Q(wake_q);

	waiter.task = current;
	waiter.type = waiter_type::read;

	raw_spin_lock_irq(&sem->wait_lock);
	if (list_empty(&sem->wait_list))
		adjustment += RWSEM_WAITING_BIAS;
	list_add_tail(&waiter.list, &sem->wait_list);
	long count = count_add_return(sem, adjustment);

	// No active locker at all; or only readers, and this waiter made the
	// list non-empty: nothing will wake it otherwise.
	if (count == RWSEM_WAITING_BIAS ||
	    (count > RWSEM_WAITING_BIAS && adjustment != -RWSEM_ACTIVE_READ_BIAS))
		mark_wake(sem, wake_type::any, &wake_q);
	raw_spin_unlock_irq(&sem->wait_lock);
	wake_q_wake_all(&wake_q);

	for (;;) {
		set_current_state(TASK_UNINTERRUPTIBLE);
		if (!__atomic_load_n(&waiter.task, __ATOMIC_ACQUIRE))
			break;
		schedule();
	}
	__set_current_state(TASK_RUNNING);
	return sem;
}

__sched struct rw_semaphore *rwsem_down_write_failed(struct rw_semaphore *sem)
{
	return down_write_failed(sem, TASK_UNINTERRUPTIBLE);
}

__sched struct rw_semaphore *rwsem_down_write_failed_killable(struct rw_semaphore *sem)
{
	return down_write_failed(sem, TASK_KILLABLE);
}

__no_lock_analysis struct rw_semaphore *rwsem_wake(struct rw_semaphore *sem)
{
	unsigned long flags;
	DEFINE_WAKE_Q(wake_q);

	// A spinning writer will take the lock (or queue and find it free):
	// when wait_lock is busy, leave the wake-up to it. The release of the
	// count is ordered before the look at the spin queue with a full
	// barrier: a spinner that has just left the queue for the wait list
	// then either sees the count released or is seen here, through
	// wait_lock, and woken (a read barrier lets the count store pass the
	// load, and both sides miss each other).
	__atomic_thread_fence(__ATOMIC_SEQ_CST);
	if (spin_queue_is_locked(&sem->osq)) {
		__atomic_thread_fence(__ATOMIC_ACQUIRE);
		local_irq_save(flags);
		if (!raw_spin_trylock(&sem->wait_lock)) {
			local_irq_restore(flags);
			return sem;
		}
	} else {
		raw_spin_lock_irqsave(&sem->wait_lock, flags);
	}
	if (!list_empty(&sem->wait_list))
		mark_wake(sem, wake_type::any, &wake_q);
	raw_spin_unlock_irqrestore(&sem->wait_lock, flags);
	wake_q_wake_all(&wake_q);
	return sem;
}

struct rw_semaphore *rwsem_downgrade_wake(struct rw_semaphore *sem)
{
	unsigned long flags;
	DEFINE_WAKE_Q(wake_q);

	raw_spin_lock_irqsave(&sem->wait_lock, flags);
	if (!list_empty(&sem->wait_list))
		mark_wake(sem, wake_type::read_owned, &wake_q);
	raw_spin_unlock_irqrestore(&sem->wait_lock, flags);
	wake_q_wake_all(&wake_q);
	return sem;
}
