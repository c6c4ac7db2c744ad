// Workers: the kworker thread loop, running one item, the concurrency
// management that keeps one counted worker runnable per bound pool (with
// the scheduler's hooks), managing a pool (creating workers, with the
// mayday timer armed meanwhile), idle accounting and retirement, creating
// workers and attaching them to pools, and setting a pool up.
#include "wq_internal.h"
#include <zorva/kernel.h>
#include <zorva/printk.h>
#include <zorva/bug.h>
#include <zorva/err.h>
#include <zorva/errno.h>
#include <zorva/slab.h>
#include <zorva/jiffies.h>
#include <zorva/kthread.h>
#include <zorva/fs_struct.h>
#include <zorva/sprintf.h>
#include <zorva/string.h>
#include <zorva/irqflags.h>
#include <zorva/nodemask.h>
#include <zorva/trace_events.h>

namespace {

wq::pool_counts counts_of(const struct wq_worker_pool *pool)
{
	return {
		.ready_items = !list_empty(&pool->ready_list),
		.running = atomic_read(&pool->running_count),
		.idle = pool->idle_count,
		.workers = pool->worker_count,
		.managing = (pool->flags & POOL_MANAGING) != 0,
	};
}

bool keep_working(struct wq_worker_pool *pool) { return wq::keep_working(counts_of(pool)); }
bool may_start_working(struct wq_worker_pool *pool) { return wq::may_start_working(counts_of(pool)); }
bool too_many_workers(struct wq_worker_pool *pool) { return wq::too_many_workers(counts_of(pool)); }

// Worker flag changes keep the running count in step (pool lock held).
void worker_set_flags(struct wq_worker *worker, unsigned int flags)
{
	struct wq_worker_pool *pool = worker->pool;

	if ((flags & WKR_NOT_COUNTED) && !(worker->flags & WKR_NOT_COUNTED))
		atomic_dec(&pool->running_count);
	worker->flags |= flags;
}

void worker_clr_flags(struct wq_worker *worker, unsigned int flags)
{
	struct wq_worker_pool *pool = worker->pool;
	unsigned int oflags = worker->flags;

	worker->flags &= ~flags;
	if ((flags & WKR_NOT_COUNTED) && (oflags & WKR_NOT_COUNTED) && !(worker->flags & WKR_NOT_COUNTED))
		atomic_inc(&pool->running_count);
}

// On the idle list or the running hash (the two share their storage).
bool worker_on_a_list(const struct wq_worker *worker)
{
	return worker->idle_link.next != &worker->idle_link && (worker->hash_link.next || worker->hash_link.pprev);
}

void worker_enter_idle(struct wq_worker *worker)
{
	struct wq_worker_pool *pool = worker->pool;

	if (WARN_ON_ONCE(worker->flags & WKR_IDLE) || WARN_ON_ONCE(worker_on_a_list(worker)))
		return;
	worker->flags |= WKR_IDLE;
	pool->idle_count++;
	worker->idle_since = jiffies;
	list_add(&worker->idle_link, &pool->idle_workers);

	if (too_many_workers(pool) && !timer_pending(&pool->idle_timer))
		mod_timer(&pool->idle_timer, jiffies + WQ_IDLE_TIMEOUT);
	// Concurrency management: a bound pool whose workers are all idle has
	// none running.
	WARN_ON_ONCE(!(pool->flags & POOL_DETACHED_CPU) && pool->worker_count == pool->idle_count &&
	             atomic_read(&pool->running_count));
}

void worker_leave_idle(struct wq_worker *worker)
{
	struct wq_worker_pool *pool = worker->pool;

	if (WARN_ON_ONCE(!(worker->flags & WKR_IDLE)))
		return;
	worker_clr_flags(worker, WKR_IDLE);
	pool->idle_count--;
	list_del_init(&worker->idle_link);
}

// Creates workers while work waits and no worker is idle or running;
// entered and left with the pool locked. While it tries, the mayday timer
// calls the rescuers of reclaim workqueues.
__no_lock_analysis void maybe_create_worker(struct wq_worker_pool *pool)
{
	do {
		spin_unlock_irq(&pool->lock);
		mod_timer(&pool->mayday_timer, jiffies + WQ_MAYDAY_FIRST);
		for (;;) {
			if (wq_worker_spawn(pool) || !wq_pool_needs_worker(pool))
				break;
			set_current_state(TASK_INTERRUPTIBLE);
			schedule_timeout((long)WQ_CREATE_COOLDOWN);
			if (!wq_pool_needs_worker(pool))
				break;
		}
		del_timer_sync(&pool->mayday_timer);
		spin_lock_irq(&pool->lock);
	} while (wq_pool_needs_worker(pool));
}

// Whether this worker managed the pool (then the pool may have changed).
bool manage_workers(struct wq_worker *worker)
{
	struct wq_worker_pool *pool = worker->pool;

	if (pool->flags & POOL_MANAGING)
		return false;
	pool->flags |= POOL_MANAGING;
	pool->manager = worker;
	maybe_create_worker(pool);
	pool->manager = nullptr;
	pool->flags &= ~POOL_MANAGING;
	wake_up(&wq_manager_wait);
	return true;
}

void wq_worker_free(struct wq_worker *worker) { kfree(worker); }

// The kworker thread: runs the pool's ready items while it is the only
// counted worker running, idles otherwise, and ends when retired.
__no_lock_analysis int wq_worker_loop(void *arg)
{
	auto *worker = static_cast<struct wq_worker *>(arg);
	struct wq_worker_pool *pool = worker->pool;

	current->flags |= TF_WQ_WORKER;
	for (;;) {
		spin_lock_irq(&pool->lock);
		if (unlikely(worker->flags & WKR_DYING)) {
			spin_unlock_irq(&pool->lock);
			WARN_ON_ONCE(worker_on_a_list(worker));
			current->flags &= ~TF_WQ_WORKER;
			task_comm_set(current, "kworker/dying");
			ida_simple_remove(&pool->worker_ids, (unsigned int)worker->id);
			wq_worker_detach(worker, pool);
			wq_worker_free(worker);
			return 0;
		}
		worker_leave_idle(worker);

		for (;;) {
			if (!wq_pool_needs_more_workers(pool))
				goto sleep;
			// The last idle worker manages first, so that one stays
			// to answer the next burst.
			if (likely(may_start_working(pool)) || !manage_workers(worker))
				break;
		}

		WARN_ON_ONCE(!list_empty(&worker->scheduled_items));
		worker_clr_flags(worker, WKR_PREPARING | WKR_REBOUND);
		do {
			struct work_item *work = list_first_entry(&pool->ready_list, struct work_item, link);
			pool->last_progress = jiffies;
			if (likely(!(work_data(work) & WORK_DATA_LINKED))) {
				wq_run_one(worker, work);
				if (unlikely(!list_empty(&worker->scheduled_items)))
					wq_run_scheduled(worker);
			} else {
				wq_move_linked(work, &worker->scheduled_items, nullptr);
				wq_run_scheduled(worker);
			}
		} while (keep_working(pool));
		worker_set_flags(worker, WKR_PREPARING);
	sleep:
		worker_enter_idle(worker);
		__set_current_state(TASK_IDLE);
		spin_unlock_irq(&pool->lock);
		schedule();
	}
}

// Frees a pool after a scheduler-RCU grace period (queuers look pools up by
// id with preemption off).
void wq_pool_free_rcu(struct rcu_head *rcu)
{
	struct wq_worker_pool *pool = container_of(rcu, struct wq_worker_pool, rcu);
	ida_destroy(&pool->worker_ids);
	wq_attrs_free(pool->attrs);
	kfree(pool);
}

// The idle timer retires workers idle longer than the timeout while there
// are too many, longest idle first.
void wq_pool_idle_timeout(unsigned long data)
{
	auto *pool = (struct wq_worker_pool *)data;
	unsigned long flags;

	spin_lock_irqsave(&pool->lock, flags);
	while (too_many_workers(pool)) {
		struct wq_worker *worker = list_last_entry(&pool->idle_workers, struct wq_worker, idle_link);
		unsigned long expires = worker->idle_since + WQ_IDLE_TIMEOUT;
		if (time_before(jiffies, expires)) {
			mod_timer(&pool->idle_timer, expires);
			break;
		}
		wq_worker_retire(worker);
	}
	spin_unlock_irqrestore(&pool->lock, flags);
}

// A worker running a work item reports a leaked lock or an unbalanced
// preemption count, and carries on.
void report_leak(work_func_t func)
{
	pr_err("BUG: workqueue leaked lock or atomic: %s/0x%08x/%d\n     last function: %pf\n", current->comm,
	       preempt_count(), current->pid, (void *)func);
	debug_show_held_locks(current);
	dump_stack();
}

} // namespace

bool wq_pool_needs_more_workers(struct wq_worker_pool *pool) { return wq::need_more_worker(counts_of(pool)); }

bool wq_pool_needs_worker(struct wq_worker_pool *pool) { return wq::need_to_create_worker(counts_of(pool)); }

struct wq_worker *wq_first_idle_worker(struct wq_worker_pool *pool)
{
	return list_first_entry_or_null(&pool->idle_workers, struct wq_worker, idle_link);
}

void wq_wake_idle_worker(struct wq_worker_pool *pool)
{
	struct wq_worker *worker = wq_first_idle_worker(pool);
	if (likely(worker))
		wake_up_process(worker->task);
}

struct wq_worker *wq_find_running_worker(struct wq_worker_pool *pool, struct work_item *work)
{
	struct wq_worker *worker;
	struct hash_chain_head *head = &pool->running_hash[hash_ptr(work, WQ_RUNNING_HASH_BITS)];

	hash_chain_for_each_entry(worker, head, hash_link) {
		if (worker->cur_item == work && worker->cur_func == work->func)
			return worker;
	}
	return nullptr;
}

struct wq_worker *wq_current_worker(void)
{
	if (in_interrupt() || !(current->flags & TF_WQ_WORKER))
		return nullptr;
	return static_cast<struct wq_worker *>(kthread_private(current));
}

// Runs one item; the pool lock is held on entry and on return, and dropped
// around the item's function.
__no_lock_analysis void wq_run_one(struct wq_worker *worker, struct work_item *work)
{
	struct pool_workqueue *pwq = work_get_pwq(work);
	struct wq_worker_pool *pool = worker->pool;
	bool cpu_heavy = pwq->wq->flags & WQ_CPU_HEAVY;

	WARN_ON_ONCE(!(pool->flags & POOL_DETACHED_CPU) && (int)smp_processor_id() != pool->cpu);

	// The same item never runs twice at once within a pool: it goes behind
	// the run that is in progress.
	struct wq_worker *collision = wq_find_running_worker(pool, work);
	if (unlikely(collision)) {
		wq_move_linked(work, &collision->scheduled_items, nullptr);
		return;
	}

	debug_work_deactivate(work);
	hash_chain_add_head(&worker->hash_link, &pool->running_hash[hash_ptr(work, WQ_RUNNING_HASH_BITS)]);
	worker->cur_item = work;
	worker->cur_func = work->func;
	worker->cur_pwq = pwq;
	int color = work_get_color(work);
	list_del_init(&work->link);

	if (unlikely(cpu_heavy))
		worker_set_flags(worker, WKR_CPU_HEAVY);
	if (wq_pool_needs_more_workers(pool))
		wq_wake_idle_worker(pool);

	work_set_pool_clear_pending(work, pool->id);
	spin_unlock_irq(&pool->lock);

	// The item's map is copied: the function may free the item.
	struct lockdep_map item_map = work->lockdep_map;
	lock_acquire(&pwq->wq->lockdep_map, 0, 0, 0, 1, nullptr, _RET_IP_);
	lock_acquire(&item_map, 0, 0, 0, 1, nullptr, _RET_IP_);
	trace_workqueue_execute_start(work, worker->cur_func);
	worker->cur_func(work);
	trace_workqueue_execute_end(work);
	lock_release(&item_map, 1, _RET_IP_);
	lock_release(&pwq->wq->lockdep_map, 1, _RET_IP_);

	if (unlikely(preempt_count()))
		report_leak(worker->cur_func);

	// An item that keeps requeueing itself must not starve the CPU or
	// hold up RCU.
	if (!cond_resched()) {
		arch_local_irq_disable();
		rcu_note_context_switch(false);
		arch_local_irq_enable();
	}

	spin_lock_irq(&pool->lock);
	if (unlikely(cpu_heavy))
		worker_clr_flags(worker, WKR_CPU_HEAVY);
	hash_chain_del_init(&worker->hash_link);
	worker->cur_item = nullptr;
	worker->cur_func = nullptr;
	worker->cur_pwq = nullptr;
	worker->desc_set = false;
	pwq_item_done(pwq, color);
}

void wq_run_scheduled(struct wq_worker *worker)
{
	while (!list_empty(&worker->scheduled_items))
		wq_run_one(worker, list_first_entry(&worker->scheduled_items, struct work_item, link));
}

void wq_worker_retire(struct wq_worker *worker)
{
	struct wq_worker_pool *pool = worker->pool;

	if (WARN_ON(worker->cur_item) || WARN_ON(!list_empty(&worker->scheduled_items)) ||
	    WARN_ON(!(worker->flags & WKR_IDLE)))
		return;
	pool->worker_count--;
	pool->idle_count--;
	list_del_init(&worker->idle_link);
	worker->flags |= WKR_DYING;
	wake_up_process(worker->task);
}

struct wq_worker *wq_worker_alloc(int node)
{
	auto *worker = (struct wq_worker *)kzalloc_node(sizeof(struct wq_worker), GFP_KERNEL, node);
	if (!worker)
		return nullptr;
	INIT_LIST_HEAD(&worker->idle_link);
	INIT_LIST_HEAD(&worker->scheduled_items);
	INIT_LIST_HEAD(&worker->pool_link);
	worker->flags = WKR_PREPARING;
	return worker;
}

void wq_worker_attach(struct wq_worker *worker, struct wq_worker_pool *pool)
{
	mutex_lock(&pool->attach_mutex);
	set_cpus_allowed_ptr(worker->task, pool->attrs->cpumask);
	if (pool->flags & POOL_DETACHED_CPU)
		worker->flags |= WKR_UNATTACHED;
	list_add_tail(&worker->pool_link, &pool->attached_workers);
	mutex_unlock(&pool->attach_mutex);
}

void wq_worker_detach(struct wq_worker *worker, struct wq_worker_pool *pool)
{
	struct completion *done = nullptr;

	mutex_lock(&pool->attach_mutex);
	list_del(&worker->pool_link);
	if (list_empty(&pool->attached_workers))
		done = pool->detach_done;
	mutex_unlock(&pool->attach_mutex);

	worker->flags &= ~(WKR_UNATTACHED | WKR_REBOUND);
	if (done)
		complete(done);
}

__no_lock_analysis struct wq_worker *wq_worker_spawn(struct wq_worker_pool *pool)
{
	struct wq_worker *worker = nullptr;
	char id_buf[16];

	int id = ida_simple_get(&pool->worker_ids, 0, 0, GFP_KERNEL);
	if (id < 0)
		return nullptr;
	worker = wq_worker_alloc(pool->node);
	if (!worker)
		goto fail;
	worker->pool = pool;
	worker->id = id;

	if (pool->cpu >= 0)
		snprintf(id_buf, sizeof(id_buf), "%d:%d%s", pool->cpu, id, pool->attrs->nice < 0 ? "H" : "");
	else
		snprintf(id_buf, sizeof(id_buf), "u%d:%d", pool->id, id);
	worker->task = kthread_create_on_node(wq_worker_loop, worker, pool->node, "kworker/%s", id_buf);
	if (IS_ERR(worker->task))
		goto fail;

	set_user_nice(worker->task, pool->attrs->nice);
	kthread_bind_cpumask(worker->task, pool->attrs->cpumask);
	wq_worker_attach(worker, pool);

	spin_lock_irq(&pool->lock);
	pool->worker_count++;
	worker_enter_idle(worker);
	wake_up_process(worker->task);
	spin_unlock_irq(&pool->lock);
	return worker;

fail:
	ida_simple_remove(&pool->worker_ids, (unsigned int)id);
	kfree(worker);
	return nullptr;
}

int wq_pool_init(struct wq_worker_pool *pool)
{
	static struct lockdep_class_key lock_key;

	__raw_spin_lock_init(&pool->lock.rlock, "&pool->lock", &lock_key);
	pool->cpu = -1;
	pool->node = NUMA_NO_NODE;
	pool->id = -1;
	pool->flags = POOL_DETACHED_CPU;
	pool->last_progress = jiffies;
	INIT_LIST_HEAD(&pool->ready_list);
	INIT_LIST_HEAD(&pool->idle_workers);
	for (auto &head : pool->running_hash)
		INIT_HASH_CHAIN_HEAD(&head);
	setup_deferrable_timer(&pool->idle_timer, wq_pool_idle_timeout, (unsigned long)pool);
	setup_timer(&pool->mayday_timer, wq_pool_mayday_timeout, (unsigned long)pool);
	mutex_init(&pool->attach_mutex);
	INIT_LIST_HEAD(&pool->attached_workers);
	pool->detach_done = nullptr;
	ida_init(&pool->worker_ids);
	INIT_HASH_CHAIN_NODE(&pool->attr_hash_link);
	pool->refs = 1;
	pool->manager = nullptr;
	atomic_set(&pool->running_count, 0);
	pool->attrs = wq_attrs_alloc(GFP_KERNEL);
	return pool->attrs ? 0 : -ENOMEM;
}

int wq_pool_assign_id(struct wq_worker_pool *pool)
{
	int ret = idr_alloc(&wq_pool_idr, pool, 0, WQ_POOL_ID_LIMIT, GFP_KERNEL);
	if (ret < 0)
		return ret;
	pool->id = ret;
	return 0;
}

void wq_pool_release_rcu(struct wq_worker_pool *pool) { call_rcu_sched(&pool->rcu, wq_pool_free_rcu); }

extern "C" {

void wq_hook_worker_wakes(struct task_struct *task, int cpu)
{
	auto *worker = static_cast<struct wq_worker *>(kthread_private(task));

	if (!(worker->flags & WKR_NOT_COUNTED)) {
		WARN_ON_ONCE(worker->pool->cpu != cpu);
		atomic_inc(&worker->pool->running_count);
	}
}

// A counted worker blocks: when it was the last one running and work waits,
// an idle worker takes over (the scheduler wakes it on this CPU).
struct task_struct *wq_hook_worker_sleeps(struct task_struct *task)
{
	auto *worker = static_cast<struct wq_worker *>(kthread_private(task));

	if (worker->flags & WKR_NOT_COUNTED)
		return nullptr;
	struct wq_worker_pool *pool = worker->pool;
	if (WARN_ON_ONCE(pool->cpu != (int)smp_processor_id()))
		return nullptr;
	if (atomic_dec_and_test(&pool->running_count) && !list_empty(&pool->ready_list)) {
		struct wq_worker *next = wq_first_idle_worker(pool);
		return next ? next->task : nullptr;
	}
	return nullptr;
}

bool current_is_workqueue_worker(void) { return wq_current_worker() != nullptr; }

work_func_t wq_current_work_func(void)
{
	struct wq_worker *worker = wq_current_worker();
	return worker ? worker->cur_func : nullptr;
}

bool wq_current_is_rescuer(void)
{
	struct wq_worker *worker = wq_current_worker();
	return worker && worker->rescue_target;
}

}
