// Work items: functions queued to run later in a kernel thread.
// (Interim: the work-item record and the queueing entry points; the
// workqueue code itself is not built yet.)
#pragma once

#include <zorva/types.h>
#include <zorva/compiler.h>
#include <zorva/config.h>
#include <zorva/list.h>

struct work_struct;
struct workqueue_struct;
typedef void (*work_func_t)(struct work_struct *work);

// Layout: data (bit 0 set while pending), list link, function.
struct work_struct {
	unsigned long data;
	struct list_head entry;
	work_func_t func;
};

// No CPU preference.
#define WORK_CPU_UNBOUND CONFIG_NR_CPUS

__BEGIN_C
// The system workqueue for work of any kind.
extern struct workqueue_struct *system_wq;
// Registers the item with the object debugger.
void __init_work(struct work_struct *work, int onstack);
// Queues the item on the CPU (or any, WORK_CPU_UNBOUND) unless it is
// already pending; whether it was queued.
bool queue_work_on(int cpu, struct workqueue_struct *wq, struct work_struct *work);
__END_C

#define INIT_WORK(_work, _func)                                                \
	do {                                                                       \
		__init_work((_work), 0);                                               \
		(_work)->data = 0;                                                     \
		INIT_LIST_HEAD(&(_work)->entry);                                       \
		(_work)->func = (_func);                                               \
	} while (0)

static inline bool schedule_work(struct work_struct *work)
{
	return queue_work_on(WORK_CPU_UNBOUND, system_wq, work);
}
