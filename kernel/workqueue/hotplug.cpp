// CPUs coming and going, and freezing: a CPU's pools get a worker before it
// runs, are rebound to it when it comes online (workers woken so that they
// move, counted again once they next take work), and are detached when it
// goes (from then on they work like floating pools); floating pools follow
// the online CPUs; freezable workqueues stop starting items while the
// system freezes.
#include "wq_internal.h"
#include <zorva/kernel.h>
#include <zorva/bug.h>
#include <zorva/errno.h>

namespace {

// Rebinds the workers of a CPU's pool to it (attach_mutex held).
__no_lock_analysis void rebind_workers(struct wq_worker_pool *pool)
{
	struct wq_worker *worker;

	list_for_each_entry(worker, &pool->attached_workers, pool_link)
		WARN_ON_ONCE(set_cpus_allowed_ptr(worker->task, pool->attrs->cpumask) < 0);

	spin_lock_irq(&pool->lock);
	if (!(pool->flags & POOL_DETACHED_CPU)) {
		spin_unlock_irq(&pool->lock);
		return;
	}
	pool->flags &= ~POOL_DETACHED_CPU;
	list_for_each_entry(worker, &pool->attached_workers, pool_link) {
		unsigned int flags = worker->flags;
		// An idle worker moves to the CPU when woken.
		if (flags & WKR_IDLE)
			wake_up_process(worker->task);
		WARN_ON_ONCE(!(flags & WKR_UNATTACHED));
		// Counted again once it next starts taking items.
		flags |= WKR_REBOUND;
		flags &= ~WKR_UNATTACHED;
		WRITE_ONCE(worker->flags, flags);
	}
	spin_unlock_irq(&pool->lock);
}

// A floating pool whose mask has the new CPU may run there again.
void restore_floating_workers(struct wq_worker_pool *pool, unsigned int cpu)
{
	static struct cpumask allowed; // under wq_pool_mutex
	struct wq_worker *worker;

	if (!cpumask_test_cpu(cpu, pool->attrs->cpumask))
		return;
	cpumask_and(&allowed, pool->attrs->cpumask, cpu_online_mask);
	list_for_each_entry(worker, &pool->attached_workers, pool_link)
		WARN_ON_ONCE(set_cpus_allowed_ptr(worker->task, &allowed) < 0);
}

int rebind_one(int id, void *p, void *data)
{
	auto *pool = static_cast<struct wq_worker_pool *>(p);
	unsigned int cpu = *static_cast<unsigned int *>(data);

	mutex_lock(&pool->attach_mutex);
	if (pool->cpu == (int)cpu)
		rebind_workers(pool);
	else if (pool->cpu < 0)
		restore_floating_workers(pool, cpu);
	mutex_unlock(&pool->attach_mutex);
	return 0;
}

// Runs on the CPU going down: its pools stop being bound and counted.
__no_lock_analysis void wq_unbind_fn(struct work_item *work)
{
	unsigned int cpu = smp_processor_id();
	struct wq_worker_pool *pool;

	for_each_cpu_pool(pool, cpu) {
		struct wq_worker *worker;

		mutex_lock(&pool->attach_mutex);
		spin_lock_irq(&pool->lock);
		list_for_each_entry(worker, &pool->attached_workers, pool_link)
			worker->flags |= WKR_UNATTACHED;
		pool->flags |= POOL_DETACHED_CPU;
		spin_unlock_irq(&pool->lock);
		mutex_unlock(&pool->attach_mutex);

		// Every scheduler hook from here on sees the flags; then the
		// count no longer means anything.
		schedule();
		atomic_set(&pool->running_count, 0);
		spin_lock_irq(&pool->lock);
		wq_wake_idle_worker(pool);
		spin_unlock_irq(&pool->lock);
	}
}

// Brings every pool-workqueue's limit up to date (wq_pool_mutex held).
void adjust_all_limits(void)
{
	struct workqueue *wq;
	struct pool_workqueue *pwq;

	list_for_each_entry(wq, &wq_all_workqueues, global_link) {
		mutex_lock(&wq->mutex);
		list_for_each_entry(pwq, &wq->pwq_list, wq_link)
			pwq_adjust_max_active(pwq);
		mutex_unlock(&wq->mutex);
	}
}

} // namespace

extern "C" {

int wq_cpu_prepare(unsigned int cpu)
{
	struct wq_worker_pool *pool;

	for_each_cpu_pool(pool, cpu) {
		if (READ_ONCE(pool->worker_count))
			continue;
		if (!wq_worker_spawn(pool))
			return -ENOMEM;
	}
	return 0;
}

int wq_cpu_online(unsigned int cpu)
{
	struct workqueue *wq;

	mutex_lock(&wq_pool_mutex);
	idr_for_each(&wq_pool_idr, rebind_one, &cpu);
	list_for_each_entry(wq, &wq_all_workqueues, global_link)
		wq_numa_update(wq, (int)cpu, true);
	mutex_unlock(&wq_pool_mutex);
	return 0;
}

int wq_cpu_offline(unsigned int cpu)
{
	struct work_item unbind_work;
	struct workqueue *wq;

	INIT_WORK_ONSTACK(&unbind_work, wq_unbind_fn);
	queue_work_on((int)cpu, system_highpri_wq, &unbind_work);

	mutex_lock(&wq_pool_mutex);
	list_for_each_entry(wq, &wq_all_workqueues, global_link)
		wq_numa_update(wq, (int)cpu, false);
	mutex_unlock(&wq_pool_mutex);

	flush_work(&unbind_work);
	destroy_work_on_stack(&unbind_work);
	return 0;
}

void workqueues_freeze_begin(void)
{
	mutex_lock(&wq_pool_mutex);
	WARN_ON_ONCE(wq_freezing);
	WRITE_ONCE(wq_freezing, true);
	adjust_all_limits();
	mutex_unlock(&wq_pool_mutex);
}

// Whether a freezable workqueue still has active items.
bool workqueues_freeze_busy(void)
{
	struct workqueue *wq;
	struct pool_workqueue *pwq;
	bool busy = false;

	mutex_lock(&wq_pool_mutex);
	WARN_ON_ONCE(!wq_freezing);
	list_for_each_entry(wq, &wq_all_workqueues, global_link) {
		if (!(wq->flags & WQ_FREEZE_WITH_TASKS))
			continue;
		list_for_each_entry(pwq, &wq->pwq_list, wq_link) {
			WARN_ON_ONCE(pwq->active < 0);
			if (pwq->active) {
				busy = true;
				goto out;
			}
		}
	}
out:
	mutex_unlock(&wq_pool_mutex);
	return busy;
}

void workqueues_thaw_all(void)
{
	mutex_lock(&wq_pool_mutex);
	if (wq_freezing) {
		WRITE_ONCE(wq_freezing, false);
		adjust_all_limits();
	}
	mutex_unlock(&wq_pool_mutex);
}

}
