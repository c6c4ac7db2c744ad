// Workqueues made and unmade: creation from a name format, flags and an
// activity limit (bound ones get a pool-workqueue per CPU, floating ones
// apply their standard attributes, reclaim ones a rescuer thread), changing
// the limit, destruction after a drain; the seven system workqueues; the
// two start-up steps; and the conveniences built on the system workqueues.
#include "wq_internal.h"
#include <zorva/kernel.h>
#include <zorva/printk.h>
#include <zorva/bug.h>
#include <zorva/err.h>
#include <zorva/errno.h>
#include <zorva/slab.h>
#include <zorva/sprintf.h>
#include <zorva/kthread.h>
#include <zorva/topology.h>
#include <zorva/mmzone.h>
#include <zorva/cpuhotplug.h>
#include <zorva/moduleparam.h>
#include <zorva/init.h>

#undef MODULE_PARAM_PREFIX
#define MODULE_PARAM_PREFIX "workqueue."

DEFINE_MUTEX(wq_pool_mutex);
LIST_HEAD(wq_all_workqueues);
DEFINE_IDR(wq_pool_idr);
DEFINE_SPINLOCK(wq_mayday_lock);
bool wq_workers_online;
bool wq_freezing;
cpumask_var_t wq_floating_cpumask;
struct kmem_cache *wq_pwq_cache;
DECLARE_WAITQUEUE_HEAD(wq_manager_wait);
DEFINE_PER_CPU_SHARED_ALIGNED(struct wq_worker_pool[WQ_NR_STD_POOLS], wq_cpu_pools);

extern "C" {
struct workqueue *system_wq;
struct workqueue *system_highpri_wq;
struct workqueue *system_long_wq;
struct workqueue *system_unbound_wq;
struct workqueue *system_freezable_wq;
struct workqueue *system_power_efficient_wq;
struct workqueue *system_freezable_power_efficient_wq;
}

namespace {

// "workqueue.power_efficient": power-saving workqueues float.
bool wq_power_efficient;
module_param_named(power_efficient, wq_power_efficient, bool, 0444);

__no_lock_analysis int alloc_and_link_pwqs(struct workqueue *wq)
{
	bool highpri = wq->flags & WQ_HIGH_PRIORITY;

	if (!(wq->flags & WQ_FLOATING)) {
		wq->percpu_pwqs = (struct pool_workqueue *)__alloc_percpu(sizeof(struct pool_workqueue), wq::kPwqAlign);
		if (!wq->percpu_pwqs)
			return -ENOMEM;
		unsigned int cpu;
		for_each_possible_cpu(cpu) {
			struct pool_workqueue *pwq = per_cpu_ptr(wq->percpu_pwqs, cpu);
			pwq_init(pwq, wq, &per_cpu(wq_cpu_pools, cpu)[highpri]);
			mutex_lock(&wq->mutex);
			pwq_link(pwq);
			mutex_unlock(&wq->mutex);
		}
		return 0;
	}
	if (wq->flags & WQ_STATE_ORDERED) {
		int ret = wq_apply_attrs(wq, wq_ordered_attrs[highpri]);
		// Ordering holds only with one pool-workqueue, the default.
		WARN(!ret && (wq->pwq_list.next != &wq->default_pwq->wq_link ||
		              wq->pwq_list.prev != &wq->default_pwq->wq_link),
		     "ordering guarantee broken for workqueue %s\n", wq->name);
		return ret;
	}
	return wq_apply_attrs(wq, wq_floating_std_attrs[highpri]);
}

struct wq_worker *create_rescuer(struct workqueue *wq)
{
	struct wq_worker *rescuer = wq_worker_alloc(NUMA_NO_NODE);
	if (!rescuer)
		return nullptr;
	rescuer->rescue_target = wq;
	rescuer->task = kthread_create_on_node(wq_rescuer_loop, rescuer, NUMA_NO_NODE, "%s", wq->name);
	if (IS_ERR(rescuer->task)) {
		kfree(rescuer);
		return nullptr;
	}
	kthread_bind_cpumask(rescuer->task, cpu_possible_mask);
	wake_up_process(rescuer->task);
	return rescuer;
}

bool workqueue_is_idle_for_destroy(struct workqueue *wq)
{
	struct pool_workqueue *pwq;

	list_for_each_entry(pwq, &wq->pwq_list, wq_link) {
		for (int color = 0; color < wq::kNrColors; color++)
			if (WARN_ON(pwq->in_flight[color]))
				return false;
		if (WARN_ON(pwq != wq->default_pwq && pwq->refs > 1) || WARN_ON(pwq->active) ||
		    WARN_ON(!list_empty(&pwq->inactive_list)))
			return false;
	}
	return true;
}

struct work_for_cpu {
	struct work_item work;
	long (*fn)(void *);
	void *arg;
	long ret;
};

void work_for_cpu_fn(struct work_item *work)
{
	struct work_for_cpu *wfc = container_of(work, struct work_for_cpu, work);
	wfc->ret = wfc->fn(wfc->arg);
}

} // namespace

extern "C" {

struct workqueue *__alloc_workqueue_key(const char *fmt, unsigned int flags, int max_active,
                                        struct lockdep_class_key *key, const char *lock_name, ...)
{
	// Floating with one item at a time is ordered; a power-saving queue
	// that floats only by the parameter is not.
	if ((flags & WQ_FLOATING) && max_active == 1)
		flags |= WQ_STATE_ORDERED;
	if ((flags & WQ_POWER_SAVING) && wq_power_efficient)
		flags |= WQ_FLOATING;

	size_t tbl_size = (flags & WQ_FLOATING) ? nr_node_ids * sizeof(struct pool_workqueue *) : 0;
	auto *wq = (struct workqueue *)kzalloc(sizeof(struct workqueue) + tbl_size, GFP_KERNEL);
	if (!wq)
		return nullptr;
	if (flags & WQ_FLOATING) {
		wq->float_attrs = wq_attrs_alloc(GFP_KERNEL);
		if (!wq->float_attrs) {
			kfree(wq);
			return nullptr;
		}
	}

	va_list args;
	va_start(args, lock_name);
	vsnprintf(wq->name, sizeof(wq->name), fmt, args);
	va_end(args);

	if (!max_active)
		max_active = wq::kDefaultMaxActive;
	max_active = wq_clamp_max_active(max_active, flags, wq->name);

	wq->flags = flags;
	wq->max_active_cfg = max_active;
	mutex_init(&wq->mutex);
	atomic_set(&wq->flush_pending, 0);
	INIT_LIST_HEAD(&wq->pwq_list);
	INIT_LIST_HEAD(&wq->flush_queue);
	INIT_LIST_HEAD(&wq->flush_overflow);
	INIT_LIST_HEAD(&wq->mayday_list);
	INIT_LIST_HEAD(&wq->global_link);
	lockdep_init_map(&wq->lockdep_map, lock_name, key, 0);

	if (alloc_and_link_pwqs(wq) < 0) {
		wq_attrs_free(wq->float_attrs);
		kfree(wq);
		return nullptr;
	}

	if (flags & WQ_MEM_RECLAIM) {
		wq->rescue_worker = create_rescuer(wq);
		if (!wq->rescue_worker)
			goto err_destroy;
	}
	if ((flags & WQ_IN_SYSFS) && wq_sysfs_add(wq))
		goto err_destroy;

	// The limits follow a freeze in progress; then the workqueue is seen by
	// hot-plug, freezing and the watchdog.
	mutex_lock(&wq_pool_mutex);
	mutex_lock(&wq->mutex);
	struct pool_workqueue *pwq;
	list_for_each_entry(pwq, &wq->pwq_list, wq_link)
		pwq_adjust_max_active(pwq);
	mutex_unlock(&wq->mutex);
	list_add_tail_published(&wq->global_link, &wq_all_workqueues);
	mutex_unlock(&wq_pool_mutex);
	return wq;

err_destroy:
	destroy_workqueue(wq);
	return nullptr;
}

void destroy_workqueue(struct workqueue *wq)
{
	drain_workqueue(wq);

	// Work left behind is a fault of the caller: the workqueue stays.
	mutex_lock(&wq->mutex);
	if (!workqueue_is_idle_for_destroy(wq)) {
		mutex_unlock(&wq->mutex);
		wq_dump_state();
		return;
	}
	mutex_unlock(&wq->mutex);

	mutex_lock(&wq_pool_mutex);
	list_del_rcu(&wq->global_link);
	mutex_unlock(&wq_pool_mutex);

	wq_sysfs_remove(wq);
	if (wq->rescue_worker)
		kthread_stop(wq->rescue_worker->task);

	if (!(wq->flags & WQ_FLOATING)) {
		call_rcu_sched(&wq->rcu, wq_free_rcu);
		return;
	}
	// The last pool-workqueue released frees the workqueue.
	for (unsigned int node = 0; node < nr_node_ids; node++) {
		struct pool_workqueue *pwq = wq->node_pwqs[node];
		rcu_assign_pointer(wq->node_pwqs[node], (struct pool_workqueue *)nullptr);
		pwq_put_unlocked(pwq);
	}
	struct pool_workqueue *pwq = wq->default_pwq;
	wq->default_pwq = nullptr;
	pwq_put_unlocked(pwq);
}

void workqueue_set_max_active(struct workqueue *wq, int max_active)
{
	struct pool_workqueue *pwq;

	if (WARN_ON(wq->flags & WQ_STATE_ORDERED_FIXED))
		return;
	max_active = wq_clamp_max_active(max_active, wq->flags, wq->name);
	mutex_lock(&wq->mutex);
	WRITE_ONCE(wq->flags, wq->flags & ~WQ_STATE_ORDERED);
	wq->max_active_cfg = max_active;
	list_for_each_entry(pwq, &wq->pwq_list, wq_link)
		pwq_adjust_max_active(pwq);
	mutex_unlock(&wq->mutex);
}

int execute_in_process_context(work_func_t fn, struct execute_work *ew)
{
	if (!in_interrupt()) {
		fn(&ew->work);
		return 0;
	}
	INIT_WORK(&ew->work, fn);
	schedule_work(&ew->work);
	return 1;
}

// Before the start-up has created workers an item could not run, and the
// caller's record would go while still queued: refused.
long work_on_cpu(int cpu, long (*fn)(void *), void *arg)
{
	struct work_for_cpu wfc = {.work = {}, .fn = fn, .arg = arg, .ret = 0};

	if (WARN_ON_ONCE(!READ_ONCE(wq_workers_online)))
		return -EBUSY;
	INIT_WORK_ONSTACK(&wfc.work, work_for_cpu_fn);
	queue_work_on(cpu, system_wq, &wfc.work);
	flush_work(&wfc.work);
	destroy_work_on_stack(&wfc.work);
	return wfc.ret;
}

long work_on_cpu_safe(int cpu, long (*fn)(void *), void *arg)
{
	long ret = -ENODEV;

	cpus_read_lock();
	if (cpu_online((unsigned int)cpu))
		ret = work_on_cpu(cpu, fn, arg);
	cpus_read_unlock();
	return ret;
}

int work_run_on_each_cpu(work_func_t func)
{
	if (WARN_ON_ONCE(!READ_ONCE(wq_workers_online)))
		return -EBUSY;
	auto *works = (struct work_item *)__alloc_percpu(sizeof(struct work_item), __alignof__(struct work_item));
	if (!works)
		return -ENOMEM;

	unsigned int cpu;
	cpus_read_lock();
	for_each_online_cpu(cpu) {
		struct work_item *work = per_cpu_ptr(works, cpu);
		static struct lockdep_class_key key;
		__init_work(work, 0);
		work->data.counter = (long)WORK_DATA_NO_POOL;
		lockdep_init_map(&work->lockdep_map, "(work)", &key, 0);
		INIT_LIST_HEAD(&work->link);
		work->func = func;
		queue_work_on((int)cpu, system_wq, work);
	}
	for_each_online_cpu(cpu)
		flush_work(per_cpu_ptr(works, cpu));
	cpus_read_unlock();
	free_percpu(works);
	return 0;
}

void workqueue_early_setup(void)
{
	static const int std_nice[WQ_NR_STD_POOLS] = {0, -20};

	BUG_ON(!alloc_cpumask_var(&wq_floating_cpumask, GFP_KERNEL));
	cpumask_copy(wq_floating_cpumask, cpu_possible_mask);
	wq_pwq_cache = kmem_cache_create("pool_workqueue", sizeof(struct pool_workqueue), wq::kPwqAlign,
	                                 SLAB_PANIC, nullptr);

	unsigned int cpu;
	for_each_possible_cpu(cpu) {
		struct wq_worker_pool *pool;
		int i = 0;
		for_each_cpu_pool(pool, cpu) {
			BUG_ON(wq_pool_init(pool));
			pool->cpu = (int)cpu;
			cpumask_copy(pool->attrs->cpumask, cpumask_of(cpu));
			pool->attrs->nice = std_nice[i++];
			pool->node = cpu_to_node((int)cpu);
			mutex_lock(&wq_pool_mutex);
			BUG_ON(wq_pool_assign_id(pool));
			mutex_unlock(&wq_pool_mutex);
		}
	}
	wq_floating_std_attrs_setup();

	system_wq = alloc_workqueue("events", 0, 0);
	system_highpri_wq = alloc_workqueue("events_highpri", WQ_HIGH_PRIORITY, 0);
	system_long_wq = alloc_workqueue("events_long", 0, 0);
	system_unbound_wq = alloc_workqueue("events_unbound", WQ_FLOATING, wq::floating_max_active(num_possible_cpus()));
	system_freezable_wq = alloc_workqueue("events_freezable", WQ_FREEZE_WITH_TASKS, 0);
	system_power_efficient_wq = alloc_workqueue("events_power_efficient", WQ_POWER_SAVING, 0);
	system_freezable_power_efficient_wq =
		alloc_workqueue("events_freezable_power_efficient", WQ_FREEZE_WITH_TASKS | WQ_POWER_SAVING, 0);
	BUG_ON(!system_wq || !system_highpri_wq || !system_long_wq || !system_unbound_wq || !system_freezable_wq ||
	       !system_power_efficient_wq || !system_freezable_power_efficient_wq);
}

void workqueue_late_setup(void)
{
	struct workqueue *wq;
	struct wq_worker_pool *pool;
	unsigned int cpu;

	wq_numa_init();

	mutex_lock(&wq_pool_mutex);
	for_each_possible_cpu(cpu) {
		for_each_cpu_pool(pool, cpu)
			pool->node = cpu_to_node((int)cpu);
	}
	list_for_each_entry(wq, &wq_all_workqueues, global_link)
		wq_numa_update(wq, (int)smp_processor_id(), true);
	mutex_unlock(&wq_pool_mutex);

	for_each_online_cpu(cpu) {
		for_each_cpu_pool(pool, cpu) {
			pool->flags &= ~POOL_DETACHED_CPU;
			BUG_ON(!wq_worker_spawn(pool));
		}
	}
	wq_floating_pools_spawn_first();

	WRITE_ONCE(wq_workers_online, true);
	wq_watchdog_start();
}

}
