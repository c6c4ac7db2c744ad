// kthread workers: one dedicated kernel thread that runs queued work items
// in order, with delayed items on timers, flushing by a marker item, and
// cancelling that waits out a running instance.
#include <zorva/kthread.h>
#include <zorva/sched.h>
#include <zorva/freezer.h>
#include <zorva/topology.h>
#include <zorva/completion.h>
#include <zorva/kernel.h>
#include <zorva/sprintf.h>
#include <zorva/errno.h>
#include <zorva/err.h>
#include <zorva/slab.h>
#include <zorva/spinlock.h>
#include <zorva/jiffies.h>
#include <zorva/bug.h>
#include <stdarg.h>

namespace {

// Waits for the items queued before it: completes when the worker reaches it.
struct kthread_flush_marker {
	struct kthread_work work;
	struct completion done;
};

void flush_marker_fn(struct kthread_work *work)
{
	struct kthread_flush_marker *marker = container_of(work, struct kthread_flush_marker, work);
	complete(&marker->done);
}

bool queuing_blocked(struct kthread_worker *worker, struct kthread_work *work)
{
	return !list_empty(&work->link) || work->cancel_depth;
}

void insert_work_sanity_check(struct kthread_worker *worker, struct kthread_work *work)
{
	WARN_ON_ONCE(!list_empty(&work->link));
	WARN_ON_ONCE(work->worker && work->worker != worker);
}

// Queues at `pos`; the worker lock held.
void insert_work(struct kthread_worker *worker, struct kthread_work *work, struct list_head *pos)
	__no_lock_analysis
{
	insert_work_sanity_check(worker, work);
	list_add_tail(&work->link, pos);
	work->worker = worker;
	if (!worker->current_work && likely(worker->task))
		wake_up_process(worker->task);
}

// Starts the delayed item's timer, or queues it at once; worker lock held.
void queue_delayed_work_locked(struct kthread_worker *worker, struct kthread_delayed_work *dwork,
                               unsigned long delay) __no_lock_analysis
{
	struct kthread_work *work = &dwork->work;
	struct wheel_timer *timer = &dwork->timer;

	WARN_ON_ONCE(timer->function != kthread_delayed_work_timer_fn || timer->data != (unsigned long)dwork);
	if (!delay) {
		insert_work(worker, work, &worker->work_list);
		return;
	}
	insert_work_sanity_check(worker, work);
	list_add(&work->link, &worker->delayed_work_list);
	work->worker = worker;
	mod_timer(timer, jiffies + delay);
}

// Step 1 of cancelling: takes the item off its list (and stops its timer);
// whether it was pending. The worker lock held, dropped around the timer.
bool cancel_pending_locked(struct kthread_work *work, bool is_dwork, unsigned long *flags)
	__no_lock_analysis
{
	struct kthread_worker *worker = work->worker;
	if (is_dwork) {
		struct kthread_delayed_work *dwork = container_of(work, struct kthread_delayed_work, work);
		// The timer function takes the lock: stop it without holding it.
		work->cancel_depth++;
		spin_unlock_irqrestore(&worker->lock, *flags);
		del_timer_sync(&dwork->timer);
		spin_lock_irqsave(&worker->lock, *flags);
		work->cancel_depth--;
	}
	if (!list_empty(&work->link)) {
		list_del_init(&work->link);
		return true;
	}
	return false;
}

bool cancel_work_sync(struct kthread_work *work, bool is_dwork)
{
	struct kthread_worker *worker = work->worker;
	unsigned long flags;
	bool ret = false;

	if (!worker)
		return false;
	spin_lock_irqsave(&worker->lock, flags);
	WARN_ON_ONCE(work->worker != worker);
	ret = cancel_pending_locked(work, is_dwork, &flags);
	if (worker->current_work == work) {
		work->cancel_depth++;
		spin_unlock_irqrestore(&worker->lock, flags);
		kthread_flush_work(work);
		spin_lock_irqsave(&worker->lock, flags);
		work->cancel_depth--;
	}
	spin_unlock_irqrestore(&worker->lock, flags);
	return ret;
}

struct kthread_worker *create_worker(int cpu, unsigned int flags, const char namefmt[], va_list args)
{
	auto *worker = (struct kthread_worker *)kzalloc(sizeof(struct kthread_worker), GFP_KERNEL);
	if (!worker)
		return (struct kthread_worker *)ERR_PTR(-ENOMEM);
	kthread_init_worker(worker);

	char name[TASK_COMM_LEN];
	vsnprintf(name, sizeof(name), namefmt, args);
	int node = cpu >= 0 ? cpu_to_node(cpu) : NUMA_NO_NODE;
	struct task_struct *task = kthread_create_on_node(kthread_worker_fn, worker, node, "%s", name);
	if (IS_ERR(task)) {
		kfree(worker);
		return (struct kthread_worker *)task;
	}
	if (cpu >= 0)
		kthread_bind(task, (unsigned int)cpu);
	worker->flags = flags;
	worker->task = task;
	wake_up_process(task);
	return worker;
}

} // namespace

extern "C" {

void __kthread_init_worker(struct kthread_worker *worker, const char *name, struct lockdep_class_key *key)
{
	*worker = {};
	__raw_spin_lock_init(&worker->lock.rlock, name, key);
	INIT_LIST_HEAD(&worker->work_list);
	INIT_LIST_HEAD(&worker->delayed_work_list);
}

int kthread_worker_fn(void *worker_ptr)
{
	auto *worker = (struct kthread_worker *)worker_ptr;

	WARN_ON(worker->task && worker->task != current);
	worker->task = current;
	if (worker->flags & KW_FREEZABLE)
		current->flags &= ~TF_NOFREEZE;

	for (;;) {
		set_current_state(TASK_INTERRUPTIBLE);
		if (kthread_should_stop()) {
			__set_current_state(TASK_RUNNING);
			spin_lock_irq(&worker->lock);
			worker->task = nullptr;
			spin_unlock_irq(&worker->lock);
			return 0;
		}

		struct kthread_work *work = nullptr;
		spin_lock_irq(&worker->lock);
		if (!list_empty(&worker->work_list)) {
			work = list_first_entry(&worker->work_list, struct kthread_work, link);
			list_del_init(&work->link);
		}
		worker->current_work = work;
		spin_unlock_irq(&worker->lock);

		if (work) {
			__set_current_state(TASK_RUNNING);
			work->func(work);
		} else if (!freezing_slow_path(current)) {
			schedule();
		}
		(void)kthread_freezable_should_stop(nullptr);
		cond_resched();
	}
}

struct kthread_worker *kthread_create_worker(unsigned int flags, const char namefmt[], ...)
{
	va_list args;
	va_start(args, namefmt);
	struct kthread_worker *worker = create_worker(-1, flags, namefmt, args);
	va_end(args);
	return worker;
}

struct kthread_worker *kthread_create_worker_on_cpu(int cpu, unsigned int flags, const char namefmt[], ...)
{
	va_list args;
	va_start(args, namefmt);
	struct kthread_worker *worker = create_worker(cpu, flags, namefmt, args);
	va_end(args);
	return worker;
}

void kthread_destroy_worker(struct kthread_worker *worker)
{
	struct task_struct *task = worker->task;
	if (WARN_ON(!task))
		return;
	kthread_flush_worker(worker);
	kthread_stop(task);
	WARN_ON(!list_empty(&worker->work_list));
	kfree(worker);
}

bool kthread_queue_work(struct kthread_worker *worker, struct kthread_work *work)
{
	bool ret = false;
	unsigned long flags;

	spin_lock_irqsave(&worker->lock, flags);
	if (!queuing_blocked(worker, work)) {
		insert_work(worker, work, &worker->work_list);
		ret = true;
	}
	spin_unlock_irqrestore(&worker->lock, flags);
	return ret;
}

void kthread_delayed_work_timer_fn(unsigned long data)
{
	auto *dwork = (struct kthread_delayed_work *)data;
	struct kthread_work *work = &dwork->work;
	struct kthread_worker *worker = work->worker;

	if (WARN_ON_ONCE(!worker))
		return;
	spin_lock(&worker->lock);
	// The item may not move to another worker meanwhile.
	WARN_ON_ONCE(work->worker != worker);
	WARN_ON_ONCE(list_empty(&work->link));
	list_del_init(&work->link);
	insert_work(worker, work, &worker->work_list);
	spin_unlock(&worker->lock);
}

bool kthread_queue_delayed_work(struct kthread_worker *worker, struct kthread_delayed_work *dwork,
                                unsigned long delay)
{
	struct kthread_work *work = &dwork->work;
	bool ret = false;
	unsigned long flags;

	spin_lock_irqsave(&worker->lock, flags);
	if (!queuing_blocked(worker, work)) {
		queue_delayed_work_locked(worker, dwork, delay);
		ret = true;
	}
	spin_unlock_irqrestore(&worker->lock, flags);
	return ret;
}

bool kthread_mod_delayed_work(struct kthread_worker *worker, struct kthread_delayed_work *dwork,
                              unsigned long delay)
{
	struct kthread_work *work = &dwork->work;
	unsigned long flags;
	bool ret = false;

	spin_lock_irqsave(&worker->lock, flags);
	if (!work->worker) {
		// Never queued: queue it.
		queue_delayed_work_locked(worker, dwork, delay);
		goto out;
	}
	WARN_ON_ONCE(work->worker != worker);
	if (work->cancel_depth)
		goto out;
	ret = cancel_pending_locked(work, true, &flags);
	queue_delayed_work_locked(worker, dwork, delay);
out:
	spin_unlock_irqrestore(&worker->lock, flags);
	return ret;
}

void kthread_flush_work(struct kthread_work *work)
{
	struct kthread_flush_marker marker = {KTHREAD_WORK_INIT(marker.work, flush_marker_fn), {}};
	struct kthread_worker *worker = work->worker;
	bool noop = false;

	init_completion(&marker.done);
	if (!worker)
		return;
	spin_lock_irq(&worker->lock);
	WARN_ON_ONCE(work->worker != worker);
	if (!list_empty(&work->link))
		insert_work(worker, &marker.work, work->link.next);
	else if (worker->current_work == work)
		insert_work(worker, &marker.work, worker->work_list.next);
	else
		noop = true;
	spin_unlock_irq(&worker->lock);
	if (!noop)
		wait_for_completion(&marker.done);
}

void kthread_flush_worker(struct kthread_worker *worker)
{
	struct kthread_flush_marker marker = {KTHREAD_WORK_INIT(marker.work, flush_marker_fn), {}};
	init_completion(&marker.done);
	kthread_queue_work(worker, &marker.work);
	wait_for_completion(&marker.done);
}

bool kthread_cancel_work_sync(struct kthread_work *work) { return cancel_work_sync(work, false); }

bool kthread_cancel_delayed_work_sync(struct kthread_delayed_work *dwork)
{
	return cancel_work_sync(&dwork->work, true);
}

}
