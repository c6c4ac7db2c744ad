// Work items: functions queued to run later in process context by the
// worker threads. (Interim: the work-item record and the queueing entry
// points; the workqueue code itself is not built yet.)
#pragma once

#include <zorva/types.h>
#include <zorva/compiler.h>
#include <zorva/config.h>
#include <zorva/list.h>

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

__BEGIN_C
// The system workqueue for work of any kind.
extern struct workqueue *system_wq;
// Registers the item with the object debugger.
void __init_work(struct work_item *work, int onstack);
// Queues the item on the CPU (or any, WORK_CPU_UNBOUND) unless it is
// already pending; whether it was queued.
bool queue_work_on(int cpu, struct workqueue *wq, struct work_item *work);
__END_C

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
