// Waiting for work: flushing a whole workqueue by flush colours (one leader
// advances the colours as each finishes, further flushers queue by colour
// or overflow), draining a workqueue whose items requeue themselves,
// flushing one item behind a barrier item, cancelling with a wait; and the
// rescue of reclaim workqueues: the mayday timer of a pool that cannot get
// a new worker calls their rescuer threads, which run the stuck items.
#include "wq_internal.h"
#include <zorva/kernel.h>
#include <zorva/printk.h>
#include <zorva/bug.h>
#include <zorva/errno.h>
#include <zorva/jiffies.h>
#include <zorva/kthread.h>
#include <zorva/irqflags.h>

void wq_barrier_func(struct work_item *work)
{
	struct wq_barrier_item *barr = container_of(work, struct wq_barrier_item, work);
	complete(&barr->done);
}

namespace {

// Arms the pool-workqueues for a flush of colour `flush_color` and/or moves
// them to the work colour `work_color` (-1: not this part); whether anything
// of the flushed colour is in flight.
__no_lock_analysis bool flush_arm_pwqs(struct workqueue *wq, int flush_color, int work_color)
{
	bool wait = false;
	struct pool_workqueue *pwq;

	if (flush_color >= 0) {
		WARN_ON_ONCE(atomic_read(&wq->flush_pending));
		atomic_set(&wq->flush_pending, 1);
	}
	list_for_each_entry(pwq, &wq->pwq_list, wq_link) {
		struct wq_worker_pool *pool = pwq->pool;
		spin_lock_irq(&pool->lock);
		if (flush_color >= 0) {
			WARN_ON_ONCE(pwq->flushing_color != -1);
			if (pwq->in_flight[flush_color]) {
				pwq->flushing_color = flush_color;
				atomic_inc(&wq->flush_pending);
				wait = true;
			}
		}
		if (work_color >= 0) {
			WARN_ON_ONCE(work_color != wq::next_color(pwq->cur_color));
			pwq->cur_color = work_color;
		}
		spin_unlock_irq(&pool->lock);
	}
	if (flush_color >= 0 && atomic_dec_and_test(&wq->flush_pending))
		complete(&wq->flush_leader->done);
	return wait;
}

// Flushing a workqueue that memory reclaim does not count on, from a place
// that reclaim does count on, could deadlock under memory pressure.
void check_flush_dependency(struct workqueue *target_wq, struct work_item *target_work)
{
	void *target_func = target_work ? (void *)target_work->func : nullptr;

	if (target_wq->flags & WQ_MEM_RECLAIM)
		return;
	WARN_ONCE(current->flags & PF_MEMALLOC, "workqueue: PF_MEMALLOC task %d(%s) is flushing !WQ_MEM_RECLAIM %s:%pf",
	          current->pid, current->comm, target_wq->name, target_func);
	struct wq_worker *worker = wq_current_worker();
	WARN_ONCE(worker && worker->cur_pwq &&
	              (worker->cur_pwq->wq->flags & (WQ_MEM_RECLAIM | WQ_STATE_LEGACY)) == WQ_MEM_RECLAIM,
	          "workqueue: WQ_MEM_RECLAIM %s:%pf is flushing !WQ_MEM_RECLAIM %s:%pf",
	          worker->cur_pwq->wq->name, (void *)worker->cur_func, target_wq->name, target_func);
}

// Puts the barrier at the head of the running worker's list, or right
// behind the queued target, linked to it so that both move together.
void insert_barrier(struct pool_workqueue *pwq, struct wq_barrier_item *barr, struct work_item *target,
                    struct wq_worker *worker)
{
	INIT_WORK_ONSTACK(&barr->work, wq_barrier_func);
	work_data_set_bits(&barr->work, WORK_DATA_PENDING);
	init_completion(&barr->done);
	barr->task = current;

	struct list_head *head;
	unsigned long linked = 0;
	if (worker) {
		head = worker->scheduled_items.next;
	} else {
		head = target->link.next;
		linked = work_data(target) & WORK_DATA_LINKED;
		work_data_set_bits(target, WORK_DATA_LINKED);
	}
	debug_work_activate(&barr->work);
	wq_insert_item(pwq, &barr->work, head, wq::kNoColor, linked);
}

__no_lock_analysis bool start_flush_work(struct work_item *work, struct wq_barrier_item *barr)
{
	struct wq_worker *worker = nullptr;

	might_sleep();
	arch_local_irq_disable();
	struct wq_worker_pool *pool = work_get_pool(work);
	if (!pool) {
		arch_local_irq_enable();
		return false;
	}
	spin_lock(&pool->lock);
	struct pool_workqueue *pwq = work_get_pwq(work);
	if (pwq) {
		// In transit to another pool: it was not queued here.
		if (unlikely(pwq->pool != pool))
			goto already_gone;
	} else {
		worker = wq_find_running_worker(pool, work);
		if (!worker)
			goto already_gone;
		pwq = worker->cur_pwq;
	}
	check_flush_dependency(pwq->wq, work);
	insert_barrier(pwq, barr, work, worker);
	spin_unlock_irq(&pool->lock);

	// The barrier holds a reference on the pool-workqueue. Flushing an item
	// of an ordered or rescued workqueue from inside it would deadlock: the
	// validator sees the workqueue's map taken.
	if (pwq->wq->max_active_cfg == 1 || pwq->wq->rescue_worker)
		wq_lock_map_touch(&pwq->wq->lockdep_map);
	return true;

already_gone:
	spin_unlock_irq(&pool->lock);
	return false;
}

DECLARE_WAITQUEUE_HEAD(cancel_waitq);

// A task waiting for someone else's cancel of one item.
struct cancel_wait {
	struct wait_entry wait;
	struct work_item *work;
};

int cancel_wake_fn(struct wait_entry *wait, unsigned int mode, int sync, void *key)
{
	struct cancel_wait *cwait = container_of(wait, struct cancel_wait, wait);
	if (cwait->work != key)
		return 0;
	return autoremove_wake_function(wait, mode, sync, key);
}

bool cancel_sync(struct work_item *work, bool is_dwork)
{
	unsigned long flags;
	int ret;

	do {
		ret = work_grab_pending(work, is_dwork, &flags);
		// Another task cancels it: sleep until that one is done.
		if (unlikely(ret == -ENOENT)) {
			struct cancel_wait cwait;
			init_wait_entry(&cwait.wait, 0);
			cwait.wait.wake_fn = cancel_wake_fn;
			cwait.work = work;
			prepare_to_wait_exclusive(&cancel_waitq, &cwait.wait, TASK_UNINTERRUPTIBLE);
			if (wq::work_data_is_canceling(work_data(work)))
				schedule();
			finish_wait(&cancel_waitq, &cwait.wait);
		}
	} while (unlikely(ret < 0));

	// Owned and marked: requeueing fails until the item is cleared.
	work_data_store(work, wq::work_data_off_queue((unsigned long)work_get_pool_id(work),
	                                              WORK_DATA_CANCELING | WORK_DATA_PENDING));
	local_irq_restore(flags);

	if (READ_ONCE(wq_workers_online))
		flush_work(work);

	work_clear_data(work);
	smp_mb();
	if (waitqueue_active(&cancel_waitq))
		__wake_up(&cancel_waitq, TASK_NORMAL, 1, work);
	return ret;
}

} // namespace

extern "C" {

void flush_workqueue(struct workqueue *wq)
{
	struct wq_flush_waiter self;

	if (WARN_ON(!READ_ONCE(wq_workers_online)))
		return;
	INIT_LIST_HEAD(&self.list);
	self.flush_color = -1;
	init_completion(&self.done);
	wq_lock_map_touch(&wq->lockdep_map);

	mutex_lock(&wq->mutex);
	int next = wq::next_color(wq->cur_color);
	if (next != wq->flushing_color) {
		WARN_ON_ONCE(!list_empty(&wq->flush_overflow));
		self.flush_color = wq->cur_color;
		wq->cur_color = next;
		if (!wq->flush_leader) {
			WARN_ON_ONCE(wq->flushing_color != self.flush_color);
			wq->flush_leader = &self;
			if (!flush_arm_pwqs(wq, wq->flushing_color, wq->cur_color)) {
				// Nothing was in flight: done at once.
				wq->flushing_color = next;
				wq->flush_leader = nullptr;
				mutex_unlock(&wq->mutex);
				return;
			}
		} else {
			WARN_ON_ONCE(wq->flushing_color == self.flush_color);
			list_add_tail(&self.list, &wq->flush_queue);
			flush_arm_pwqs(wq, -1, wq->cur_color);
		}
	} else {
		// Every colour is taken: wait for one to free up.
		list_add_tail(&self.list, &wq->flush_overflow);
	}
	check_flush_dependency(wq, nullptr);
	mutex_unlock(&wq->mutex);

	wait_for_completion(&self.done);

	// The leader advances the colours for everyone.
	if (READ_ONCE(wq->flush_leader) != &self)
		return;
	mutex_lock(&wq->mutex);
	if (wq->flush_leader != &self)
		goto out_unlock;
	wq->flush_leader = nullptr;
	WARN_ON_ONCE(!list_empty(&self.list));
	WARN_ON_ONCE(wq->flushing_color != self.flush_color);

	for (;;) {
		struct wq_flush_waiter *waiter, *tmp;
		list_for_each_entry_safe(waiter, tmp, &wq->flush_queue, list) {
			if (waiter->flush_color != wq->flushing_color)
				break;
			list_del_init(&waiter->list);
			complete(&waiter->done);
		}
		WARN_ON_ONCE(!list_empty(&wq->flush_overflow) &&
		             wq->flushing_color != wq::next_color(wq->cur_color));
		wq->flushing_color = wq::next_color(wq->flushing_color);

		// A colour is free again: the overflowed flushers take it.
		if (!list_empty(&wq->flush_overflow)) {
			list_for_each_entry(tmp, &wq->flush_overflow, list)
				tmp->flush_color = wq->cur_color;
			wq->cur_color = wq::next_color(wq->cur_color);
			list_splice_tail_init(&wq->flush_overflow, &wq->flush_queue);
			flush_arm_pwqs(wq, -1, wq->cur_color);
		}
		if (list_empty(&wq->flush_queue)) {
			WARN_ON_ONCE(wq->flushing_color != wq->cur_color);
			break;
		}
		// The next flusher leads the next colour.
		waiter = list_first_entry(&wq->flush_queue, struct wq_flush_waiter, list);
		WARN_ON_ONCE(wq->flushing_color == wq->cur_color);
		WARN_ON_ONCE(wq->flushing_color != waiter->flush_color);
		list_del_init(&waiter->list);
		wq->flush_leader = waiter;
		if (flush_arm_pwqs(wq, wq->flushing_color, -1))
			break;
		wq->flush_leader = nullptr;
	}
out_unlock:
	mutex_unlock(&wq->mutex);
}

__no_lock_analysis void drain_workqueue(struct workqueue *wq)
{
	unsigned int tries = 0;
	struct pool_workqueue *pwq;

	mutex_lock(&wq->mutex);
	if (!wq->drain_depth++)
		WRITE_ONCE(wq->flags, wq->flags | WQ_STATE_DRAINING);
	mutex_unlock(&wq->mutex);
reflush:
	flush_workqueue(wq);
	mutex_lock(&wq->mutex);
	list_for_each_entry(pwq, &wq->pwq_list, wq_link) {
		spin_lock_irq(&pwq->pool->lock);
		bool drained = !pwq->active && list_empty(&pwq->inactive_list);
		spin_unlock_irq(&pwq->pool->lock);
		if (drained)
			continue;
		if (++tries == 10 || (tries % 100 == 0 && tries <= 1000))
			pr_warn("workqueue %s: drain_workqueue() isn't complete after %u tries\n", wq->name, tries);
		mutex_unlock(&wq->mutex);
		goto reflush;
	}
	if (!--wq->drain_depth)
		WRITE_ONCE(wq->flags, wq->flags & ~WQ_STATE_DRAINING);
	mutex_unlock(&wq->mutex);
}

bool flush_work(struct work_item *work)
{
	struct wq_barrier_item barr;

	if (WARN_ON(!READ_ONCE(wq_workers_online)))
		return false;
	wq_lock_map_touch(&work->lockdep_map);
	if (!start_flush_work(work, &barr))
		return false;
	wait_for_completion(&barr.done);
	destroy_work_on_stack(&barr.work);
	return true;
}

bool flush_delayed_work(struct delayed_work *dwork)
{
	arch_local_irq_disable();
	if (del_timer_sync(&dwork->timer))
		wq_enqueue(dwork->cpu, dwork->wq, &dwork->work);
	arch_local_irq_enable();
	return flush_work(&dwork->work);
}

bool cancel_work_sync(struct work_item *work) { return cancel_sync(work, false); }

bool cancel_delayed_work_sync(struct delayed_work *dwork) { return cancel_sync(&dwork->work, true); }

}

// ---- Rescue ----

namespace {

// Asks the rescuer of the item's workqueue for help (pool and mayday lock
// held); the mayday list holds a reference.
void send_mayday(struct work_item *work)
{
	struct pool_workqueue *pwq = work_get_pwq(work);
	struct workqueue *wq = pwq->wq;

	if (!wq->rescue_worker)
		return;
	if (list_empty(&pwq->mayday_link)) {
		pwq_get(pwq);
		list_add_tail(&pwq->mayday_link, &wq->mayday_list);
		wake_up_process(wq->rescue_worker->task);
	}
}

} // namespace

// Fires while a manager fails to create a worker: every reclaim workqueue
// with items waiting on this pool calls its rescuer; again every 10 jiffies
// until the manager stops the timer.
__no_lock_analysis void wq_pool_mayday_timeout(unsigned long data)
{
	auto *pool = (struct wq_worker_pool *)data;
	unsigned long flags;

	spin_lock_irqsave(&pool->lock, flags);
	spin_lock(&wq_mayday_lock);
	if (wq_pool_needs_worker(pool)) {
		struct work_item *work;
		list_for_each_entry(work, &pool->ready_list, link)
			send_mayday(work);
	}
	spin_unlock(&wq_mayday_lock);
	spin_unlock_irqrestore(&pool->lock, flags);
	mod_timer(&pool->mayday_timer, jiffies + WQ_MAYDAY_INTERVAL);
}

// The rescuer of a reclaim workqueue: serves each pool-workqueue on the
// mayday list by running its items waiting on that pool, attached to the
// pool. It never counts as running, and empties the list before it stops.
__no_lock_analysis int wq_rescuer_loop(void *arg)
{
	auto *rescuer = static_cast<struct wq_worker *>(arg);
	struct workqueue *wq = rescuer->rescue_target;
	struct list_head *scheduled = &rescuer->scheduled_items;

	set_user_nice(current, -20);
	current->flags |= TF_WQ_WORKER;
	for (;;) {
		set_current_state(TASK_IDLE);
		bool should_stop = kthread_should_stop();

		spin_lock_irq(&wq_mayday_lock);
		while (!list_empty(&wq->mayday_list)) {
			struct pool_workqueue *pwq = list_first_entry(&wq->mayday_list, struct pool_workqueue, mayday_link);
			struct wq_worker_pool *pool = pwq->pool;
			struct work_item *work, *n;
			bool first = true;

			__set_current_state(TASK_RUNNING);
			list_del_init(&pwq->mayday_link);
			spin_unlock_irq(&wq_mayday_lock);

			wq_worker_attach(rescuer, pool);
			spin_lock_irq(&pool->lock);
			rescuer->pool = pool;
			WARN_ON_ONCE(!list_empty(scheduled));
			list_for_each_entry_safe(work, n, &pool->ready_list, link) {
				if (work_get_pwq(work) == pwq) {
					if (first)
						pool->last_progress = jiffies;
					wq_move_linked(work, scheduled, &n);
				}
				first = false;
			}
			if (!list_empty(scheduled)) {
				wq_run_scheduled(rescuer);
				// Still no worker: stay on the list, so that items
				// queued meanwhile are rescued without waiting for the
				// next mayday.
				if (wq_pool_needs_worker(pool)) {
					spin_lock(&wq_mayday_lock);
					pwq_get(pwq);
					list_move_tail(&pwq->mayday_link, &wq->mayday_list);
					spin_unlock(&wq_mayday_lock);
				}
			}
			// The mayday's reference.
			pwq_put(pwq);
			if (wq_pool_needs_more_workers(pool))
				wq_wake_idle_worker(pool);
			rescuer->pool = nullptr;
			spin_unlock_irq(&pool->lock);
			wq_worker_detach(rescuer, pool);
			spin_lock_irq(&wq_mayday_lock);
		}
		spin_unlock_irq(&wq_mayday_lock);

		if (should_stop) {
			__set_current_state(TASK_RUNNING);
			current->flags &= ~TF_WQ_WORKER;
			return 0;
		}
		WARN_ON_ONCE(!(rescuer->flags & WKR_NOT_COUNTED));
		schedule();
	}
}
