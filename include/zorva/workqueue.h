// Work items: functions queued to run later in process context by the
// worker threads. (Interim: the work-item record and the queueing entry
// points; the workqueue code itself is not built yet.)
#pragma once

#include <zorva/types.h>
#include <zorva/compiler.h>
#include <zorva/config.h>
#include <zorva/list.h>
#include <zorva/timer.h>

struct work_item;
struct workqueue;
typedef void (*work_func_t)(struct work_item *work);

struct work_item {
	atomic64_t data; // pending bit, pool and flush colour
	struct list_head entry;
	work_func_t func;
};

#define __WORK_INITIALIZER(n, f) {{0}, {&(n).entry, &(n).entry}, (f)}
#define DECLARE_WORK(n, f) struct work_item n = __WORK_INITIALIZER(n, f)

// No CPU preference.
#define WORK_CPU_UNBOUND CONFIG_NR_CPUS

// Bit 0 of `data`: the item is queued (or claimed by a queuer or canceller).
#define WORK_DATA_PENDING 1UL

// A work item queued when its timer fires: on `wq`, on `cpu`.
struct delayed_work {
	struct work_item work;
	struct wheel_timer timer;
	struct workqueue *wq;
	int cpu;
};

// Workqueue flags: the queue may be needed to free memory (it gets a
// rescuer thread so that it progresses under memory pressure).
#define WQ_MEM_RECLAIM 0x8

__BEGIN_C
// The system workqueue for work of any kind.
extern struct workqueue *system_wq;
// Registers the item with the object debugger.
void __init_work(struct work_item *work, int onstack);
// Queues the item on the CPU (or any, WORK_CPU_UNBOUND) unless it is
// already pending; whether it was queued.
bool queue_work_on(int cpu, struct workqueue *wq, struct work_item *work);
// The timer function of every delayed item: queues it on its workqueue/CPU.
void delayed_work_timer_fn(unsigned long data);
// Queues the item after delay jiffies (0: at once) unless it is pending;
// whether it was queued.
bool queue_delayed_work_on(int cpu, struct workqueue *wq, struct delayed_work *dwork,
                           unsigned long delay);
// Takes the item back and waits for a running instance to finish; whether
// it was pending.
bool cancel_delayed_work_sync(struct delayed_work *dwork);
// Creates a workqueue named by the format; none on failure.
struct workqueue *__alloc_workqueue_key(const char *fmt, unsigned int flags, int max_active,
                                        struct lockdep_class_key *key, const char *lock_name, ...);
// Runs func on every online CPU and waits for all; 0 or a negative error.
int work_run_on_each_cpu(work_func_t func);
// The scheduler's calls for workqueue workers: one goes to sleep (the worker
// to wake in its place, or none), one wakes on `cpu`.
struct task_struct *wq_worker_sleep_hook(struct task_struct *task);
void wq_worker_waking_hook(struct task_struct *task, int cpu);
// Waits until the item's last queueing has run; whether it had to wait.
bool flush_work(struct work_item *work);
// Takes the item back if it is pending and waits for a running instance to
// finish; whether it was pending.
bool cancel_work_sync(struct work_item *work);
// Whether the current task is a workqueue worker.
bool current_is_workqueue_worker(void);
// Prints the workqueue and the description of a worker task at log_lvl.
struct task_struct;
void print_worker_info(const char *log_lvl, struct task_struct *task);
__END_C

static inline bool work_pending(const struct work_item *work)
{
	return __atomic_load_n(&work->data.counter, __ATOMIC_RELAXED) & WORK_DATA_PENDING;
}
static inline bool delayed_work_pending(const struct delayed_work *dwork)
{
	return work_pending(&dwork->work);
}
static inline struct delayed_work *to_delayed_work(struct work_item *work)
{
	return (struct delayed_work *)((char *)work - __builtin_offsetof(struct delayed_work, work));
}

#define INIT_WORK(_work, _func)                                                \
	do {                                                                       \
		__init_work((_work), 0);                                               \
		(_work)->data.counter = 0;                                             \
		INIT_LIST_HEAD(&(_work)->entry);                                       \
		(_work)->func = (_func);                                               \
	} while (0)

static inline bool schedule_work(struct work_item *work)
{
	return queue_work_on(WORK_CPU_UNBOUND, system_wq, work);
}

// A delayed item whose timer does not wake an idle CPU.
#define INIT_DEFERRABLE_WORK(_dwork, _func)                                   \
	do {                                                                       \
		static struct lockdep_class_key __key;                                 \
		INIT_WORK(&(_dwork)->work, (_func));                                   \
		init_timer_key(&(_dwork)->timer, TIMER_DEFERRABLE | TIMER_IRQSAFE,     \
		               #_dwork, &__key);                                       \
		(_dwork)->timer.function = delayed_work_timer_fn;                      \
		(_dwork)->timer.data = (unsigned long)(_dwork);                        \
	} while (0)

#define alloc_workqueue(fmt, flags, max_active, ...)                           \
	__alloc_workqueue_key((fmt), (flags), (max_active), nullptr, nullptr, ##__VA_ARGS__)

__BEGIN_C
void workqueue_early_setup(void);
__END_C

__BEGIN_C
// Creates the first workers of the pools once kernel threads can be made.
void workqueue_late_setup(void);
__END_C
