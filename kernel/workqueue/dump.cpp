// What the workqueue prints for diagnosis: the dump of busy workqueues and
// pools (a refused destruction prints it), and the description a work
// function gives its worker, which stack dumps print for kworker tasks.
#include "wq_internal.h"
#include <zorva/kernel.h>
#include <zorva/printk.h>
#include <zorva/sprintf.h>
#include <zorva/string.h>
#include <zorva/jiffies.h>
#include <zorva/uaccess.h>
#include <zorva/kthread.h>
#include <zorva/irqflags.h>

namespace {

void pr_pool_description(struct wq_worker_pool *pool)
{
	pr_cont(" cpus=%*pbl", cpumask_pr_args(pool->attrs->cpumask));
	if (pool->node != NUMA_NO_NODE)
		pr_cont(" node=%d", pool->node);
	pr_cont(" flags=0x%x nice=%d", pool->flags, pool->attrs->nice);
}

bool is_barrier(struct work_item *work, int *pid)
{
	if (work->func != wq_barrier_func)
		return false;
	*pid = container_of(work, struct wq_barrier_item, work)->task->pid;
	return true;
}

// One item of a list: a flush barrier with its waiter's pid, or the
// function; separated by commas except behind a linked item.
void pr_item(bool comma, struct work_item *work)
{
	int pid;
	if (is_barrier(work, &pid))
		pr_cont("%s BAR(%d)", comma ? "," : "", pid);
	else
		pr_cont("%s %pf", comma ? "," : "", (void *)work->func);
}

void pr_item_list(const char *title, struct list_head *list, struct pool_workqueue *only)
{
	struct work_item *work;
	bool comma = false;

	pr_info("%s", title);
	list_for_each_entry(work, list, link) {
		if (only && work_get_pwq(work) != only)
			continue;
		pr_item(comma, work);
		comma = !(work_data(work) & WORK_DATA_LINKED);
	}
	pr_cont("\n");
}

__no_lock_analysis void show_pwq(struct pool_workqueue *pwq)
{
	struct wq_worker_pool *pool = pwq->pool;
	struct wq_worker *worker;
	struct work_item *work;
	bool has_in_flight = false, has_pending = false;

	pr_info("  pwq %d:", pool->id);
	pr_pool_description(pool);
	pr_cont(" active=%d/%d%s\n", pwq->active, pwq->max_active, !list_empty(&pwq->mayday_link) ? " MAYDAY" : "");

	for (auto &chain : pool->running_hash) {
		hash_chain_for_each_entry(worker, &chain, hash_link) {
			if (worker->cur_pwq == pwq)
				has_in_flight = true;
		}
	}
	if (has_in_flight) {
		bool comma = false;
		pr_info("    in-flight:");
		for (auto &chain : pool->running_hash) {
			hash_chain_for_each_entry(worker, &chain, hash_link) {
				if (worker->cur_pwq != pwq)
					continue;
				pr_cont("%s %d%s:%pf", comma ? "," : "", worker->task->pid,
				        worker == pwq->wq->rescue_worker ? "(RESCUER)" : "", (void *)worker->cur_func);
				list_for_each_entry(work, &worker->scheduled_items, link)
					pr_item(false, work);
				comma = true;
			}
		}
		pr_cont("\n");
	}
	list_for_each_entry(work, &pool->ready_list, link) {
		if (work_get_pwq(work) == pwq) {
			has_pending = true;
			break;
		}
	}
	if (has_pending)
		pr_item_list("    pending:", &pool->ready_list, pwq);
	if (!list_empty(&pwq->inactive_list))
		pr_item_list("    delayed:", &pwq->inactive_list, nullptr);
}

int show_busy_pool(int id, void *p, void *data)
{
	auto *pool = static_cast<struct wq_worker_pool *>(p);
	unsigned long flags;

	spin_lock_irqsave(&pool->lock, flags);
	if (pool->worker_count != pool->idle_count) {
		struct wq_worker *worker;
		bool first = true;
		pr_info("pool %d:", pool->id);
		pr_pool_description(pool);
		pr_cont(" hung=%us workers=%d", (unsigned int)((jiffies - pool->last_progress) * (1000 / CONFIG_HZ) / 1000),
		        pool->worker_count);
		if (pool->manager)
			pr_cont(" manager: %d", pool->manager->task->pid);
		list_for_each_entry(worker, &pool->idle_workers, idle_link) {
			pr_cont(" %s%d", first ? "idle: " : "", worker->task->pid);
			first = false;
		}
		pr_cont("\n");
	}
	spin_unlock_irqrestore(&pool->lock, flags);
	return 0;
}

} // namespace

extern "C" {

__no_lock_analysis void wq_dump_state(void)
{
	struct workqueue *wq;
	struct pool_workqueue *pwq;
	unsigned long flags;

	preempt_disable();
	pr_info("Showing busy workqueues and worker pools:\n");
	list_for_each_entry_rcu(wq, &wq_all_workqueues, global_link) {
		bool idle = true;
		list_for_each_entry_rcu(pwq, &wq->pwq_list, wq_link) {
			if (pwq->active || !list_empty(&pwq->inactive_list)) {
				idle = false;
				break;
			}
		}
		if (idle)
			continue;
		pr_info("workqueue %s: flags=0x%x\n", wq->name, wq->flags);
		list_for_each_entry_rcu(pwq, &wq->pwq_list, wq_link) {
			spin_lock_irqsave(&pwq->pool->lock, flags);
			if (pwq->active || !list_empty(&pwq->inactive_list))
				show_pwq(pwq);
			spin_unlock_irqrestore(&pwq->pool->lock, flags);
		}
	}
	idr_for_each(&wq_pool_idr, show_busy_pool, nullptr);
	preempt_enable();
}

void worker_set_description(const char *fmt, ...)
{
	struct wq_worker *worker = wq_current_worker();
	if (!worker)
		return;
	va_list args;
	va_start(args, fmt);
	vsnprintf(worker->desc, sizeof(worker->desc), fmt, args);
	va_end(args);
	worker->desc_set = true;
}

// The task may be in any state, and its records may be going away: every
// read is a fault-tolerant copy of bounded length.
void wq_worker_info_print(const char *log_lvl, struct task_struct *task)
{
	work_func_t fn = nullptr;
	char name[24] = {};
	char desc[24] = {};
	struct pool_workqueue *pwq = nullptr;
	struct workqueue *wq = nullptr;
	bool desc_set = false;

	if (!(task->flags & TF_WQ_WORKER))
		return;
	auto *worker = static_cast<struct wq_worker *>(kthread_private_probe(task));
	if (!worker)
		return;
	probe_kernel_read(&fn, &worker->cur_func, sizeof(fn));
	probe_kernel_read(&pwq, &worker->cur_pwq, sizeof(pwq));
	if (pwq)
		probe_kernel_read(&wq, &pwq->wq, sizeof(wq));
	if (wq)
		probe_kernel_read(name, wq->name, sizeof(name) - 1);
	probe_kernel_read(&desc_set, &worker->desc_set, sizeof(desc_set));
	if (desc_set)
		probe_kernel_read(desc, worker->desc, sizeof(desc) - 1);

	if (fn || name[0] || desc[0]) {
		printk("%sWorkqueue: %s %pf", log_lvl, name, (void *)fn);
		if (desc[0])
			pr_cont(" (%s)", desc);
		pr_cont("\n");
	}
}

}
