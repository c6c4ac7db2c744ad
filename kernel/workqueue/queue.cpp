// Queueing work items: the claim through the pending bit, the choice of CPU
// and pool-workqueue (staying on the pool where the item still runs, so that
// it never runs twice at once), the activity limit with its inactive list,
// delayed items on the timer wheel, and taking a pending item back
// (grabbing and the cancels without waiting).
#include "wq_internal.h"
#include <zorva/kernel.h>
#include <zorva/printk.h>
#include <zorva/bug.h>
#include <zorva/errno.h>
#include <zorva/irqflags.h>
#include <zorva/jiffies.h>
#include <zorva/topology.h>
#include <zorva/mmzone.h>
#include <zorva/moduleparam.h>
#include <zorva/debugobjects.h>
#include <zorva/trace_events.h>
#include <asm/processor.h>

#undef MODULE_PARAM_PREFIX
#define MODULE_PARAM_PREFIX "workqueue."

namespace {

// "workqueue.debug_force_rr_cpu": spread work queued for any CPU round-robin
// over the floating CPUs instead of keeping it on the queueing CPU.
bool wq_debug_force_rr_cpu;
module_param_named(debug_force_rr_cpu, wq_debug_force_rr_cpu, bool, 0644);

DEFINE_PER_CPU(int, wq_rr_cpu_last) = -1;

// ---- The object debugger's view of work items ----
void *work_debug_hint(void *addr) { return (void *)((struct work_item *)addr)->func; }

bool work_is_static_object(void *addr) { return work_data((struct work_item *)addr) & WORK_DATA_STATIC; }

// An active item that is re-initialised or freed is cancelled first.
bool work_fixup_init(void *addr, enum debug_obj_state state);
bool work_fixup_free(void *addr, enum debug_obj_state state);

const struct debug_obj_descr work_debug_descr = {
	.name = "work_struct",
	.debug_hint = work_debug_hint,
	.is_static_object = work_is_static_object,
	.fixup_init = work_fixup_init,
	.fixup_activate = nullptr,
	.fixup_destroy = nullptr,
	.fixup_free = work_fixup_free,
	.fixup_assert_init = nullptr,
};

bool work_fixup_init(void *addr, enum debug_obj_state state)
{
	if (state != ODEBUG_STATE_ACTIVE)
		return false;
	cancel_work_sync((struct work_item *)addr);
	debug_object_init(addr, &work_debug_descr);
	return true;
}

bool work_fixup_free(void *addr, enum debug_obj_state state)
{
	if (state != ODEBUG_STATE_ACTIVE)
		return false;
	cancel_work_sync((struct work_item *)addr);
	debug_object_free(addr, &work_debug_descr);
	return true;
}

// The CPU for work queued for any CPU: the queueing CPU when floating work
// may run there, else the next floating and online CPU round-robin.
int wq_select_cpu(void)
{
	int cpu = (int)smp_processor_id();

	if (likely(!wq_debug_force_rr_cpu)) {
		if (cpumask_test_cpu((unsigned int)cpu, wq_floating_cpumask))
			return cpu;
	} else {
		pr_warn_once("workqueue: round-robin CPU selection forced, expect performance impact\n");
	}
	if (cpumask_empty(wq_floating_cpumask))
		return cpu;
	unsigned int next = wq_rr_next_cpu(__this_cpu_read(wq_rr_cpu_last), wq_floating_cpumask, cpu_online_mask);
	if (next >= nr_cpu_ids)
		return cpu;
	__this_cpu_write(wq_rr_cpu_last, (int)next);
	return (int)next;
}

// A worker of this workqueue queues more of its own work (allowed while the
// workqueue drains).
bool is_chained_work(struct workqueue *wq)
{
	struct wq_worker *worker = wq_current_worker();
	return worker && worker->cur_pwq && worker->cur_pwq->wq == wq;
}

struct pool_workqueue *wq_pwq_for_cpu(struct workqueue *wq, int cpu)
{
	if (!(wq->flags & WQ_FLOATING))
		return per_cpu_ptr(wq->percpu_pwqs, cpu);
	return wq_node_pwq(wq, cpu_to_node(cpu));
}

} // namespace

// ---- The state word ----

void work_set_pwq(struct work_item *work, struct pool_workqueue *pwq, int color, unsigned long extra)
{
	work_data_store(work, wq::work_data_pwq_bits((unsigned long)pwq, color, extra));
}

void work_set_pool_keep_pending(struct work_item *work, int pool_id)
{
	work_data_store(work, wq::work_data_off_queue((unsigned long)pool_id, WORK_DATA_PENDING));
}

// The last write to an item before its function runs: from here on the
// function may free or requeue it, so the store is fenced on both sides.
void work_set_pool_clear_pending(struct work_item *work, int pool_id)
{
	smp_mb();
	work_data_store(work, wq::work_data_off_queue((unsigned long)pool_id, 0));
	smp_mb();
}

void work_clear_data(struct work_item *work)
{
	smp_wmb();
	work_data_store(work, WORK_DATA_NO_POOL);
}

struct wq_worker_pool *work_get_pool(const struct work_item *work)
{
	unsigned long data = work_data(work);
	if (wq::work_data_has_pwq(data))
		return ((struct pool_workqueue *)wq::work_data_pwq_addr(data))->pool;
	unsigned long id = wq::work_data_pool_id(data);
	if (id == wq::kPoolIdMask)
		return nullptr;
	return (struct wq_worker_pool *)idr_find(&wq_pool_idr, (int)id);
}

int work_get_pool_id(const struct work_item *work)
{
	unsigned long data = work_data(work);
	if (wq::work_data_has_pwq(data))
		return ((struct pool_workqueue *)wq::work_data_pwq_addr(data))->pool->id;
	return (int)wq::work_data_pool_id(data);
}

void debug_work_activate(struct work_item *work) { debug_object_activate(work, &work_debug_descr); }

void debug_work_deactivate(struct work_item *work) { debug_object_deactivate(work, &work_debug_descr); }

struct pool_workqueue *wq_node_pwq(struct workqueue *wq, int node)
{
	// A CPU without a node uses the default pool-workqueue.
	if (unlikely(node < 0 || (unsigned int)node >= nr_node_ids))
		return READ_ONCE(wq->default_pwq);
	return rcu_dereference_raw(wq->node_pwqs[node]);
}

// ---- Pool-workqueue references and accounting (pool lock held) ----

void pwq_get(struct pool_workqueue *pwq)
{
	WARN_ON_ONCE(pwq->refs <= 0);
	pwq->refs++;
}

// The last reference of a floating pool-workqueue releases it from
// system_wq (its release takes mutexes); bound ones live with their
// workqueue.
void pwq_put(struct pool_workqueue *pwq)
{
	if (likely(--pwq->refs))
		return;
	if (WARN_ON_ONCE(!(pwq->wq->flags & WQ_FLOATING)))
		return;
	queue_work_on(WORK_CPU_UNBOUND, system_wq, &pwq->unbound_release_work);
}

__no_lock_analysis void pwq_put_unlocked(struct pool_workqueue *pwq)
{
	if (!pwq)
		return;
	spin_lock_irq(&pwq->pool->lock);
	pwq_put(pwq);
	spin_unlock_irq(&pwq->pool->lock);
}

void wq_move_linked(struct work_item *work, struct list_head *head, struct work_item **nextp)
{
	struct work_item *n;
	for (;;) {
		n = list_next_entry(work, link);
		list_move_tail(&work->link, head);
		if (!(work_data(work) & WORK_DATA_LINKED))
			break;
		work = n;
	}
	if (nextp)
		*nextp = n;
}

void pwq_activate_item(struct work_item *work)
{
	struct pool_workqueue *pwq = work_get_pwq(work);

	trace_workqueue_activate_work(work);
	if (list_empty(&pwq->pool->ready_list))
		pwq->pool->last_progress = jiffies;
	wq_move_linked(work, &pwq->pool->ready_list, nullptr);
	work_data_clear_bits(work, WORK_DATA_INACTIVE);
	pwq->active++;
}

void pwq_item_done(struct pool_workqueue *pwq, int color)
{
	if (color != wq::kNoColor) {
		pwq->in_flight[color]--;
		pwq->active--;
		if (!list_empty(&pwq->inactive_list) && pwq->active < pwq->max_active)
			pwq_activate_item(list_first_entry(&pwq->inactive_list, struct work_item, link));
		// The last item of the colour being flushed finishes this
		// pool-workqueue's part of the flush.
		if (pwq->flushing_color == color && !pwq->in_flight[color]) {
			pwq->flushing_color = -1;
			if (atomic_dec_and_test(&pwq->wq->flush_pending))
				complete(&pwq->wq->flush_leader->done);
		}
	}
	pwq_put(pwq);
}

void wq_insert_item(struct pool_workqueue *pwq, struct work_item *work, struct list_head *head, int color,
                    unsigned long extra)
{
	struct wq_worker_pool *pool = pwq->pool;

	work_set_pwq(work, pwq, color, extra);
	list_add_tail(&work->link, head);
	pwq_get(pwq);
	// The item is visible on the list before the running count is read
	// (the scheduler hooks decrement it without the pool lock).
	smp_mb();
	if (!atomic_read(&pool->running_count))
		wq_wake_idle_worker(pool);
}

// Picks the pool-workqueue, staying on the pool where the item runs now, and
// puts the item on the ready or inactive list; whether it did.
__no_lock_analysis bool wq_enqueue(int req_cpu, struct workqueue *wq, struct work_item *work)
{
	debug_work_activate(work);

	// A draining workqueue takes only its own items' requeueing. The
	// refused item gives its claim back: left pending, it could never be
	// queued again, and a cancel would wait for it for ever.
	if (unlikely(READ_ONCE(wq->flags) & WQ_STATE_DRAINING) && WARN_ON_ONCE(!is_chained_work(wq))) {
		debug_work_deactivate(work);
		work_set_pool_clear_pending(work, work_get_pool_id(work));
		return false;
	}
	for (;;) {
		int cpu = req_cpu == WORK_CPU_UNBOUND ? wq_select_cpu() : req_cpu;
		struct pool_workqueue *pwq = wq_pwq_for_cpu(wq, cpu);
		struct wq_worker_pool *last_pool = work_get_pool(work);

		if (last_pool && last_pool != pwq->pool) {
			spin_lock(&last_pool->lock);
			struct wq_worker *worker = wq_find_running_worker(last_pool, work);
			if (worker && worker->cur_pwq->wq == wq) {
				pwq = worker->cur_pwq;
			} else {
				spin_unlock(&last_pool->lock);
				spin_lock(&pwq->pool->lock);
			}
		} else {
			spin_lock(&pwq->pool->lock);
		}

		// A pool-workqueue without references is being released: a
		// floating workqueue has a new one installed meanwhile.
		if (unlikely(!pwq->refs)) {
			if (wq->flags & WQ_FLOATING) {
				spin_unlock(&pwq->pool->lock);
				cpu_relax();
				continue;
			}
			WARN_ONCE(true, "workqueue: per-cpu pwq for %s on cpu%d has 0 refcnt", wq->name, cpu);
		}

		trace_workqueue_queue_work(work, wq, (unsigned int)req_cpu, (unsigned int)cpu);
		if (WARN_ON(!list_empty(&work->link))) {
			spin_unlock(&pwq->pool->lock);
			return false;
		}

		struct wq_worker_pool *pool = pwq->pool;
		pwq->in_flight[pwq->cur_color]++;
		unsigned long extra = 0;
		struct list_head *target;
		if (likely(pwq->active < pwq->max_active)) {
			trace_workqueue_activate_work(work);
			pwq->active++;
			target = &pool->ready_list;
			if (list_empty(target))
				pool->last_progress = jiffies;
		} else {
			extra |= WORK_DATA_INACTIVE;
			target = &pwq->inactive_list;
		}
		wq_insert_item(pwq, work, target, pwq->cur_color, extra);
		spin_unlock(&pool->lock);
		return true;
	}
}

extern "C" {

void __init_work(struct work_item *work, int onstack)
{
	if (onstack)
		debug_object_init_on_stack(work, &work_debug_descr);
	else
		debug_object_init(work, &work_debug_descr);
}

void destroy_work_on_stack(struct work_item *work) { debug_object_free(work, &work_debug_descr); }

void destroy_delayed_work_on_stack(struct delayed_work *dwork)
{
	destroy_timer_on_stack(&dwork->timer);
	debug_object_free(&dwork->work, &work_debug_descr);
}

bool queue_work_on(int cpu, struct workqueue *wq, struct work_item *work)
{
	bool queued = false;
	unsigned long flags;

	local_irq_save(flags);
	if (!work_test_and_set_pending(work))
		queued = wq_enqueue(cpu, wq, work);
	local_irq_restore(flags);
	return queued;
}

}

namespace {

bool wq_enqueue_delayed(int cpu, struct workqueue *wq, struct delayed_work *dwork, unsigned long delay)
{
	struct wheel_timer *timer = &dwork->timer;
	struct work_item *work = &dwork->work;

	WARN_ON_ONCE(!wq);
	WARN_ON_ONCE(timer->function != delayed_work_timer_fn || timer->data != (unsigned long)dwork);
	WARN_ON_ONCE(timer_pending(timer));
	WARN_ON_ONCE(!list_empty(&work->link));

	if (!delay)
		return wq_enqueue(cpu, wq, work);
	dwork->wq = wq;
	dwork->cpu = cpu;
	timer->expires = jiffies + delay;
	if (unlikely(cpu != WORK_CPU_UNBOUND))
		add_timer_on(timer, cpu);
	else
		add_timer(timer);
	return true;
}

} // namespace

extern "C" {

void delayed_work_timer_fn(unsigned long data)
{
	auto *dwork = (struct delayed_work *)data;
	unsigned long flags;

	// The timer is interrupt-safe, so interrupts are off already; the
	// save keeps the queueing rule true for any caller.
	local_irq_save(flags);
	wq_enqueue(dwork->cpu, dwork->wq, &dwork->work);
	local_irq_restore(flags);
}

bool queue_delayed_work_on(int cpu, struct workqueue *wq, struct delayed_work *dwork, unsigned long delay)
{
	bool queued = false;
	unsigned long flags;

	local_irq_save(flags);
	if (!work_test_and_set_pending(&dwork->work))
		queued = wq_enqueue_delayed(cpu, wq, dwork, delay);
	local_irq_restore(flags);
	return queued;
}

bool mod_delayed_work_on(int cpu, struct workqueue *wq, struct delayed_work *dwork, unsigned long delay)
{
	unsigned long flags;
	int ret;

	do {
		ret = work_grab_pending(&dwork->work, true, &flags);
	} while (unlikely(ret == -EAGAIN));

	if (likely(ret >= 0)) {
		wq_enqueue_delayed(cpu, wq, dwork, delay);
		local_irq_restore(flags);
	}
	// -ENOENT (a canceller owns the item) counts as pending.
	return ret != 0;
}

__no_lock_analysis unsigned int work_busy(struct work_item *work)
{
	unsigned int ret = 0;
	unsigned long flags;

	if (work_pending(work))
		ret |= WORK_STATE_PENDING;
	local_irq_save(flags);
	struct wq_worker_pool *pool = work_get_pool(work);
	if (pool) {
		spin_lock(&pool->lock);
		if (wq_find_running_worker(pool, work))
			ret |= WORK_STATE_RUNNING;
		spin_unlock(&pool->lock);
	}
	local_irq_restore(flags);
	return ret;
}

bool workqueue_congested(int cpu, struct workqueue *wq)
{
	preempt_disable();
	if (cpu == WORK_CPU_UNBOUND)
		cpu = (int)smp_processor_id();
	struct pool_workqueue *pwq = wq_pwq_for_cpu(wq, cpu);
	bool ret = !list_empty(&pwq->inactive_list);
	preempt_enable();
	return ret;
}

// Claims the item: off its timer, idle, or off the list of the pool it is
// queued on. On success interrupts stay disabled for the caller.
__no_lock_analysis int work_grab_pending(struct work_item *work, bool is_dwork, unsigned long *flags)
{
	local_irq_save(*flags);

	if (is_dwork && likely(del_timer(&to_delayed_work(work)->timer)))
		return 1;
	if (!work_test_and_set_pending(work))
		return 0;

	struct wq_worker_pool *pool = work_get_pool(work);
	if (pool) {
		spin_lock(&pool->lock);
		struct pool_workqueue *pwq = work_get_pwq(work);
		// Queued on this pool (not in transit between pools).
		if (pwq && pwq->pool == pool) {
			debug_work_deactivate(work);
			// An inactive item is activated first, so that its chain
			// and the counts stay right.
			if (work_data(work) & WORK_DATA_INACTIVE)
				pwq_activate_item(work);
			list_del_init(&work->link);
			pwq_item_done(pwq, work_get_color(work));
			work_set_pool_keep_pending(work, pool->id);
			spin_unlock(&pool->lock);
			return 1;
		}
		spin_unlock(&pool->lock);
	}
	local_irq_restore(*flags);
	if (wq::work_data_is_canceling(work_data(work)))
		return -ENOENT;
	cpu_relax();
	return -EAGAIN;
}

}

namespace {

bool cancel_without_wait(struct work_item *work, bool is_dwork)
{
	unsigned long flags;
	int ret;

	do {
		ret = work_grab_pending(work, is_dwork, &flags);
	} while (unlikely(ret == -EAGAIN));
	if (unlikely(ret < 0))
		return false;
	work_set_pool_clear_pending(work, work_get_pool_id(work));
	local_irq_restore(flags);
	return ret;
}

} // namespace

extern "C" {

bool work_cancel_async(struct work_item *work) { return cancel_without_wait(work, false); }

bool cancel_delayed_work(struct delayed_work *dwork) { return cancel_without_wait(&dwork->work, true); }

}
