// Floating workqueues: pools chosen by attributes (nice value and CPUs),
// shared by every floating workqueue with equal attributes and found
// through a hash; pool-workqueues set up, linked and released; applying
// attributes all-or-nothing, with one pool-workqueue per NUMA node where the
// node's CPUs narrow the mask; keeping the per-node choice in step with
// CPUs going on and off line; the activity limit of a pool-workqueue; and
// the floating CPU mask.
#include "wq_internal.h"
#include <zorva/kernel.h>
#include <zorva/printk.h>
#include <zorva/bug.h>
#include <zorva/errno.h>
#include <zorva/slab.h>
#include <zorva/topology.h>
#include <zorva/mmzone.h>
#include <zorva/nodemask.h>
#include <zorva/cpuhotplug.h>
#include <zorva/moduleparam.h>

#undef MODULE_PARAM_PREFIX
#define MODULE_PARAM_PREFIX "workqueue."

#define for_each_wq_node(node)                                                 \
	for (int node = 0; node < (int)nr_node_ids; node++)                        \
		if (node_state(node, N_POSSIBLE))

struct wq_attrs *wq_floating_std_attrs[WQ_NR_STD_POOLS];
struct wq_attrs *wq_ordered_attrs[WQ_NR_STD_POOLS];
bool wq_numa_active;

namespace {

// "workqueue.disable_numa": no per-node pool-workqueues.
bool wq_disable_numa;
module_param_named(disable_numa, wq_disable_numa, bool, 0444);

struct hash_chain_head floating_pool_hash[1 << WQ_FLOATING_HASH_BITS];
// Per node, its possible CPUs (with NUMA active).
cpumask_var_t *wq_numa_possible_cpumask;
// Scratch attributes of the per-node updates (under wq_pool_mutex).
struct wq_attrs *wq_update_scratch_attrs;

// The work of applying attributes to one workqueue, prepared in full before
// anything is installed.
struct wq_apply_ctx {
	struct workqueue *wq;
	struct wq_attrs *attrs;
	struct list_head list;
	struct pool_workqueue *dfl_pwq;
	struct pool_workqueue *pwq_tbl[];
};

bool node_mask_for(const struct wq_attrs *attrs, int node, int cpu_going_down, struct cpumask *out)
{
	bool use_numa = wq_numa_active && !attrs->ignore_numa;
	if (!use_numa)
		return wq_node_mask(attrs->cpumask, false, nullptr, nullptr, cpu_going_down, out);
	// The node's online CPUs (through `out` as scratch first).
	cpumask_and(out, cpumask_of_node(node), cpu_online_mask);
	struct cpumask *online = out;
	return wq_node_mask(attrs->cpumask, true, online, wq_numa_possible_cpumask[node], cpu_going_down, out);
}

void pwq_free_rcu(struct rcu_head *rcu)
{
	kmem_cache_free(wq_pwq_cache, container_of(rcu, struct pool_workqueue, rcu));
}

// Finds or creates the floating pool for the attributes (wq_pool_mutex held).
struct wq_worker_pool *get_floating_pool(const struct wq_attrs *attrs);
void put_floating_pool(struct wq_worker_pool *pool);

// Releases a floating pool-workqueue once its last reference is gone; the
// last one of a workqueue frees the workqueue too.
void pwq_release_workfn(struct work_item *work)
{
	struct pool_workqueue *pwq = container_of(work, struct pool_workqueue, unbound_release_work);
	struct workqueue *wq = pwq->wq;
	struct wq_worker_pool *pool = pwq->pool;

	if (WARN_ON_ONCE(!(wq->flags & WQ_FLOATING)))
		return;
	mutex_lock(&wq->mutex);
	list_del_rcu(&pwq->wq_link);
	bool is_last = list_empty(&wq->pwq_list);
	mutex_unlock(&wq->mutex);

	mutex_lock(&wq_pool_mutex);
	put_floating_pool(pool);
	mutex_unlock(&wq_pool_mutex);

	call_rcu_sched(&pwq->rcu, pwq_free_rcu);
	if (is_last)
		call_rcu_sched(&wq->rcu, wq_free_rcu);
}

struct pool_workqueue *alloc_floating_pwq(struct workqueue *wq, const struct wq_attrs *attrs)
{
	struct wq_worker_pool *pool = get_floating_pool(attrs);
	if (!pool)
		return nullptr;
	auto *pwq = (struct pool_workqueue *)kmem_cache_alloc_node(wq_pwq_cache, GFP_KERNEL, pool->node);
	if (!pwq) {
		put_floating_pool(pool);
		return nullptr;
	}
	pwq_init(pwq, wq, pool);
	return pwq;
}

// Installs a pool-workqueue for a node; the one replaced.
struct pool_workqueue *node_pwq_install(struct workqueue *wq, int node, struct pool_workqueue *pwq)
{
	pwq_link(pwq);
	struct pool_workqueue *old = wq->node_pwqs[node];
	rcu_assign_pointer(wq->node_pwqs[node], pwq);
	return old;
}

// Drops the context's reference. One it installed in a workqueue goes the
// usual way; one never installed (a failed preparation) is seen by nobody
// and is released here (wq_pool_mutex held), not through its release work,
// which would lock a workqueue that a failed creation frees at once.
void ctx_pwq_put(struct pool_workqueue *pwq)
{
	if (!pwq)
		return;
	if (!list_empty(&pwq->wq_link)) {
		pwq_put_unlocked(pwq);
		return;
	}
	if (--pwq->refs)
		return;
	put_floating_pool(pwq->pool);
	kmem_cache_free(wq_pwq_cache, pwq);
}

void apply_cleanup(struct wq_apply_ctx *ctx)
{
	if (!ctx)
		return;
	for_each_wq_node(node)
		ctx_pwq_put(ctx->pwq_tbl[node]);
	ctx_pwq_put(ctx->dfl_pwq);
	wq_attrs_free(ctx->attrs);
	kfree(ctx);
}

struct wq_apply_ctx *apply_prepare(struct workqueue *wq, const struct wq_attrs *attrs)
{
	auto *ctx = (struct wq_apply_ctx *)kzalloc(sizeof(struct wq_apply_ctx) +
	                                               nr_node_ids * sizeof(struct pool_workqueue *),
	                                           GFP_KERNEL);
	struct wq_attrs *new_attrs = wq_attrs_alloc(GFP_KERNEL);
	struct wq_attrs *tmp_attrs = wq_attrs_alloc(GFP_KERNEL);
	if (!ctx || !new_attrs || !tmp_attrs)
		goto out_free;

	// Restricted to the floating CPUs; all of them when that leaves none.
	wq_attrs_copy(new_attrs, attrs);
	cpumask_and(new_attrs->cpumask, new_attrs->cpumask, wq_floating_cpumask);
	if (unlikely(cpumask_empty(new_attrs->cpumask)))
		cpumask_copy(new_attrs->cpumask, wq_floating_cpumask);
	wq_attrs_copy(tmp_attrs, new_attrs);

	ctx->dfl_pwq = alloc_floating_pwq(wq, new_attrs);
	if (!ctx->dfl_pwq)
		goto out_free;
	for_each_wq_node(node) {
		if (node_mask_for(new_attrs, node, -1, tmp_attrs->cpumask)) {
			ctx->pwq_tbl[node] = alloc_floating_pwq(wq, tmp_attrs);
			if (!ctx->pwq_tbl[node])
				goto out_free;
		} else {
			ctx->dfl_pwq->refs++;
			ctx->pwq_tbl[node] = ctx->dfl_pwq;
		}
	}

	// The workqueue keeps the request itself, restricted to possible CPUs.
	wq_attrs_copy(new_attrs, attrs);
	cpumask_and(new_attrs->cpumask, attrs->cpumask, cpu_possible_mask);
	ctx->attrs = new_attrs;
	ctx->wq = wq;
	wq_attrs_free(tmp_attrs);
	return ctx;

out_free:
	wq_attrs_free(tmp_attrs);
	wq_attrs_free(new_attrs);
	apply_cleanup(ctx);
	return nullptr;
}

void apply_commit(struct wq_apply_ctx *ctx)
{
	struct workqueue *wq = ctx->wq;

	mutex_lock(&wq->mutex);
	wq_attrs_copy(wq->float_attrs, ctx->attrs);
	for_each_wq_node(node)
		ctx->pwq_tbl[node] = node_pwq_install(wq, node, ctx->pwq_tbl[node]);
	pwq_link(ctx->dfl_pwq);
	struct pool_workqueue *old = wq->default_pwq;
	rcu_assign_pointer(wq->default_pwq, ctx->dfl_pwq);
	ctx->dfl_pwq = old;
	mutex_unlock(&wq->mutex);
}

} // namespace

namespace {

struct wq_worker_pool *get_floating_pool(const struct wq_attrs *attrs)
{
	u32 hash = wq_attrs_hash(attrs);
	struct hash_chain_head *chain = &floating_pool_hash[hash_32(hash, WQ_FLOATING_HASH_BITS)];
	struct wq_worker_pool *pool;

	hash_chain_for_each_entry(pool, chain, attr_hash_link) {
		if (wq_attrs_equal(pool->attrs, attrs)) {
			pool->refs++;
			return pool;
		}
	}

	// On the first node whose CPUs cover the whole mask.
	int target_node = NUMA_NO_NODE;
	if (wq_numa_active) {
		for_each_wq_node(node) {
			if (cpumask_subset(attrs->cpumask, wq_numa_possible_cpumask[node])) {
				target_node = node;
				break;
			}
		}
	}

	pool = (struct wq_worker_pool *)kzalloc_node(sizeof(*pool), GFP_KERNEL, target_node);
	if (!pool)
		return nullptr;
	if (wq_pool_init(pool) < 0)
		goto fail;
	// Floating pools nest inside bound ones (a release queues on
	// system_wq under a floating pool's lock).
	static struct lockdep_class_key floating_key;
	lockdep_init_map(&pool->lock.rlock.dep_map, "&pool->lock", &floating_key, 1);
	wq_attrs_copy(pool->attrs, attrs);
	pool->attrs->ignore_numa = false;
	pool->node = target_node;
	if (wq_pool_assign_id(pool) < 0)
		goto fail;
	if (wq_workers_online && !wq_worker_spawn(pool))
		goto fail;
	hash_chain_add_head(&pool->attr_hash_link, chain);
	return pool;

fail:
	put_floating_pool(pool);
	return nullptr;
}

__no_lock_analysis void put_floating_pool(struct wq_worker_pool *pool)
{
	DECLARE_COMPLETION_ONSTACK(detach_done);

	if (--pool->refs)
		return;
	if (WARN_ON(pool->cpu >= 0) || WARN_ON(!list_empty(&pool->ready_list)))
		return;
	if (pool->id >= 0)
		idr_remove(&wq_pool_idr, pool->id);
	hash_chain_del_init(&pool->attr_hash_link);

	if (pool->attrs) {
		// Retire every worker once no worker manages the pool; managing
		// stays taken for good.
		spin_lock_irq(&pool->lock);
		for (;;) {
			DEFINE_WAIT(wait);
			prepare_to_wait(&wq_manager_wait, &wait, TASK_UNINTERRUPTIBLE);
			if (!(pool->flags & POOL_MANAGING)) {
				finish_wait(&wq_manager_wait, &wait);
				break;
			}
			spin_unlock_irq(&pool->lock);
			schedule();
			finish_wait(&wq_manager_wait, &wait);
			spin_lock_irq(&pool->lock);
		}
		pool->flags |= POOL_MANAGING;
		struct wq_worker *worker;
		while ((worker = wq_first_idle_worker(pool)))
			wq_worker_retire(worker);
		WARN_ON(pool->worker_count || pool->idle_count);
		spin_unlock_irq(&pool->lock);

		// Each exiting worker detaches itself; the last completes.
		mutex_lock(&pool->attach_mutex);
		if (!list_empty(&pool->attached_workers))
			pool->detach_done = &detach_done;
		mutex_unlock(&pool->attach_mutex);
		if (pool->detach_done)
			wait_for_completion(pool->detach_done);
	}
	del_timer_sync(&pool->idle_timer);
	del_timer_sync(&pool->mayday_timer);
	wq_pool_release_rcu(pool);
}

} // namespace

void pwq_init(struct pool_workqueue *pwq, struct workqueue *wq, struct wq_worker_pool *pool)
{
	BUG_ON((unsigned long)pwq & wq::kFlagMask);
	memset(pwq, 0, sizeof(*pwq));
	pwq->pool = pool;
	pwq->wq = wq;
	pwq->flushing_color = -1;
	pwq->refs = 1;
	INIT_LIST_HEAD(&pwq->inactive_list);
	INIT_LIST_HEAD(&pwq->wq_link);
	INIT_LIST_HEAD(&pwq->mayday_link);
	INIT_WORK(&pwq->unbound_release_work, pwq_release_workfn);
}

// Links the pool-workqueue to its workqueue (wq->mutex held).
void pwq_link(struct pool_workqueue *pwq)
{
	struct workqueue *wq = pwq->wq;

	if (!list_empty(&pwq->wq_link))
		return;
	pwq->cur_color = wq->cur_color;
	pwq_adjust_max_active(pwq);
	list_add_rcu(&pwq->wq_link, &wq->pwq_list);
}

// Brings the limit up to date (wq->mutex held): the configured limit,
// starting waiting items, or 0 while a freezable workqueue freezes.
__no_lock_analysis void pwq_adjust_max_active(struct pool_workqueue *pwq)
{
	struct workqueue *wq = pwq->wq;
	bool freezable = wq->flags & WQ_FREEZE_WITH_TASKS;
	unsigned long flags;

	if (!freezable && pwq->max_active == wq->max_active_cfg)
		return;
	spin_lock_irqsave(&pwq->pool->lock, flags);
	if (!freezable || !READ_ONCE(wq_freezing)) {
		pwq->max_active = wq->max_active_cfg;
		while (!list_empty(&pwq->inactive_list) && pwq->active < pwq->max_active)
			pwq_activate_item(list_first_entry(&pwq->inactive_list, struct work_item, link));
		wq_wake_idle_worker(pwq->pool);
	} else {
		pwq->max_active = 0;
	}
	spin_unlock_irqrestore(&pwq->pool->lock, flags);
}

int wq_apply_attrs_locked(struct workqueue *wq, const struct wq_attrs *attrs)
{
	if (WARN_ON(!(wq->flags & WQ_FLOATING)))
		return -EINVAL;
	if (!list_empty(&wq->pwq_list)) {
		if (WARN_ON(wq->flags & WQ_STATE_ORDERED_FIXED))
			return -EINVAL;
		WRITE_ONCE(wq->flags, wq->flags & ~WQ_STATE_ORDERED);
	}
	struct wq_apply_ctx *ctx = apply_prepare(wq, attrs);
	if (!ctx)
		return -ENOMEM;
	apply_commit(ctx);
	apply_cleanup(ctx);
	return 0;
}

void wq_numa_update(struct workqueue *wq, int cpu, bool online)
{
	int node = cpu_to_node(cpu);
	int cpu_going_down = online ? -1 : cpu;
	struct pool_workqueue *pwq, *old;

	if (!wq_numa_active || !(wq->flags & WQ_FLOATING) || wq->float_attrs->ignore_numa)
		return;
	if (node < 0 || (unsigned int)node >= nr_node_ids)
		return;

	struct wq_attrs *target = wq_update_scratch_attrs;
	wq_attrs_copy(target, wq->float_attrs);
	pwq = wq->node_pwqs[node];

	if (node_mask_for(wq->default_pwq->pool->attrs, node, cpu_going_down, target->cpumask)) {
		if (cpumask_equal(target->cpumask, pwq->pool->attrs->cpumask))
			return;
		pwq = alloc_floating_pwq(wq, target);
		if (pwq) {
			mutex_lock(&wq->mutex);
			old = node_pwq_install(wq, node, pwq);
			mutex_unlock(&wq->mutex);
			pwq_put_unlocked(old);
			return;
		}
		pr_warn("workqueue: allocation failed while updating NUMA affinity of \"%s\"\n", wq->name);
	}
	mutex_lock(&wq->mutex);
	spin_lock_irq(&wq->default_pwq->pool->lock);
	pwq_get(wq->default_pwq);
	spin_unlock_irq(&wq->default_pwq->pool->lock);
	old = node_pwq_install(wq, node, wq->default_pwq);
	mutex_unlock(&wq->mutex);
	pwq_put_unlocked(old);
}

void wq_numa_init(void)
{
	int nodes = 0;
	for_each_wq_node(node)
		nodes++;
	if (nodes <= 1)
		return;
	if (wq_disable_numa) {
		pr_info("workqueue: NUMA affinity support disabled\n");
		return;
	}

	wq_update_scratch_attrs = wq_attrs_alloc(GFP_KERNEL);
	BUG_ON(!wq_update_scratch_attrs);
	auto *tbl = (cpumask_var_t *)kzalloc(nr_node_ids * sizeof(cpumask_var_t), GFP_KERNEL);
	BUG_ON(!tbl);
	for_each_wq_node(node)
		BUG_ON(!zalloc_cpumask_var_node(&tbl[node], GFP_KERNEL, node_online(node) ? node : NUMA_NO_NODE));

	unsigned int cpu;
	for_each_possible_cpu(cpu) {
		int node = cpu_to_node((int)cpu);
		if (WARN_ON(node == NUMA_NO_NODE)) {
			pr_warn("workqueue: NUMA node mapping not available for cpu%d, disabling NUMA support\n", cpu);
			return;
		}
		cpumask_set_cpu(cpu, tbl[node]);
	}
	wq_numa_possible_cpumask = tbl;
	wq_numa_active = true;
}

// Gives every floating pool made before the late start-up its first worker.
void wq_floating_pools_spawn_first(void)
{
	for (auto &chain : floating_pool_hash) {
		struct wq_worker_pool *pool;
		hash_chain_for_each_entry(pool, &chain, attr_hash_link)
			BUG_ON(!wq_worker_spawn(pool));
	}
}

// Frees a workqueue after a scheduler-RCU grace period.
void wq_free_rcu(struct rcu_head *rcu)
{
	struct workqueue *wq = container_of(rcu, struct workqueue, rcu);

	if (!(wq->flags & WQ_FLOATING))
		free_percpu(wq->percpu_pwqs);
	else
		wq_attrs_free(wq->float_attrs);
	kfree(wq->rescue_worker);
	kfree(wq);
}

// Plain floating workqueues (nice 0 and -20), and ordered ones, which
// ignore NUMA so that they have exactly one pool-workqueue.
void wq_floating_std_attrs_setup(void)
{
	static const int std_nice[WQ_NR_STD_POOLS] = {0, -20};

	for (int i = 0; i < WQ_NR_STD_POOLS; i++) {
		struct wq_attrs *attrs = wq_attrs_alloc(GFP_KERNEL);
		BUG_ON(!attrs);
		attrs->nice = std_nice[i];
		wq_floating_std_attrs[i] = attrs;
		attrs = wq_attrs_alloc(GFP_KERNEL);
		BUG_ON(!attrs);
		attrs->nice = std_nice[i];
		attrs->ignore_numa = true;
		wq_ordered_attrs[i] = attrs;
	}
}

extern "C" {

struct wq_attrs *wq_attrs_alloc(gfp_t gfp)
{
	auto *attrs = (struct wq_attrs *)kzalloc(sizeof(struct wq_attrs), gfp);
	if (!attrs)
		return nullptr;
	if (!alloc_cpumask_var(&attrs->cpumask, gfp)) {
		kfree(attrs);
		return nullptr;
	}
	cpumask_copy(attrs->cpumask, cpu_possible_mask);
	return attrs;
}

void wq_attrs_free(struct wq_attrs *attrs)
{
	if (!attrs)
		return;
	free_cpumask_var(attrs->cpumask);
	kfree(attrs);
}

void wq_attrs_copy(struct wq_attrs *to, const struct wq_attrs *from)
{
	to->nice = from->nice;
	cpumask_copy(to->cpumask, from->cpumask);
	to->ignore_numa = from->ignore_numa;
}

int wq_apply_attrs(struct workqueue *wq, const struct wq_attrs *attrs)
{
	cpus_read_lock();
	mutex_lock(&wq_pool_mutex);
	int ret = wq_apply_attrs_locked(wq, attrs);
	mutex_unlock(&wq_pool_mutex);
	cpus_read_unlock();
	return ret;
}

int workqueue_set_floating_cpumask(const struct cpumask *mask)
{
	cpumask_var_t saved, requested;
	struct wq_apply_ctx *ctx, *n;
	struct workqueue *wq;
	int ret = 0;

	if (!alloc_cpumask_var(&saved, GFP_KERNEL))
		return -ENOMEM;
	if (!alloc_cpumask_var(&requested, GFP_KERNEL)) {
		free_cpumask_var(saved);
		return -ENOMEM;
	}
	cpumask_and(requested, mask, cpu_possible_mask);
	if (cpumask_empty(requested)) {
		ret = -EINVAL;
		goto out;
	}

	cpus_read_lock();
	mutex_lock(&wq_pool_mutex);
	cpumask_copy(saved, wq_floating_cpumask);
	cpumask_copy(wq_floating_cpumask, requested);
	{
		// Every floating workqueue that is not ordered moves, or none.
		LIST_HEAD(ctxs);
		list_for_each_entry(wq, &wq_all_workqueues, global_link) {
			if (!(wq->flags & WQ_FLOATING) || (wq->flags & WQ_STATE_ORDERED))
				continue;
			ctx = apply_prepare(wq, wq->float_attrs);
			if (!ctx) {
				ret = -ENOMEM;
				break;
			}
			list_add_tail(&ctx->list, &ctxs);
		}
		list_for_each_entry_safe(ctx, n, &ctxs, list) {
			if (!ret)
				apply_commit(ctx);
			apply_cleanup(ctx);
		}
	}
	if (ret < 0)
		cpumask_copy(wq_floating_cpumask, saved);
	mutex_unlock(&wq_pool_mutex);
	cpus_read_unlock();
out:
	free_cpumask_var(requested);
	free_cpumask_var(saved);
	return ret;
}

}
