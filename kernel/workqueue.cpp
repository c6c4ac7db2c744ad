// Placeholders for services this file's owner provides once it is built.
#include <zorva/pending.h>
#include <zorva/start.h>
#include <zorva/workqueue.h>
#include <zorva/errno.h>

extern "C" {

// The "events" workqueue; created with the workqueue core.
struct workqueue *system_wq;

void __init_work(struct work_item *work, int onstack)
{
	TALVEK_PENDING();
}

// Until the workqueues exist nothing is queued.
bool queue_work_on(int cpu, struct workqueue *wq, struct work_item *work)
{
	TALVEK_PENDING();
	return false;
}

void delayed_work_timer_fn(unsigned long data)
{
	TALVEK_PENDING();
}

// Until the workqueues exist nothing is queued, and nothing is pending to
// take back.
bool queue_delayed_work_on(int cpu, struct workqueue *wq, struct delayed_work *dwork,
                           unsigned long delay)
{
	TALVEK_PENDING();
	return false;
}

bool cancel_delayed_work_sync(struct delayed_work *dwork)
{
	TALVEK_PENDING();
	return false;
}

struct workqueue *__alloc_workqueue_key(const char *fmt, unsigned int flags, int max_active,
                                        struct lockdep_class_key *key, const char *lock_name, ...)
{
	TALVEK_PENDING();
	return nullptr;
}

// The per-CPU work items cannot be allocated until the slab allocator
// exists, which is what the caller is told.
int work_run_on_each_cpu(work_func_t func)
{
	TALVEK_PENDING();
	return -ENOMEM;
}

void workqueue_early_setup(void)
{
	TALVEK_PENDING();
}

void print_worker_info(const char *log_lvl, struct task_struct *task)
{
	TALVEK_PENDING();
}

// Until the workqueues exist nothing is queued, so nothing is waited for.
bool flush_work(struct work_item *work)
{
	TALVEK_PENDING();
	return false;
}

// Until the workqueues exist nothing is queued or running to take back.
bool cancel_work_sync(struct work_item *work)
{
	TALVEK_PENDING();
	return false;
}

bool current_is_workqueue_worker(void)
{
	TALVEK_PENDING();
	return false;
}

}

// No task is a worker until the workqueues exist.
extern "C" struct task_struct *wq_worker_sleep_hook(struct task_struct *task)
{
	TALVEK_PENDING();
	return nullptr;
}

extern "C" void wq_worker_waking_hook(struct task_struct *task, int cpu)
{
	TALVEK_PENDING();
}

extern "C" void workqueue_late_setup(void)
{
	TALVEK_PENDING();
}
