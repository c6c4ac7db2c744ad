// Work items run later by kernel worker threads. (Interim: the item record
// and the queueing call; the workqueue core brings the rest.)
#pragma once
#include <zorva/types.h>
#include <zorva/compiler.h>

struct work_item;
typedef void (*work_func_t)(struct work_item *work);

struct work_item {
	unsigned long data;
	struct list_head link;
	work_func_t func;
};

#define __WORK_INITIALIZER(n, f) {0, {&(n).link, &(n).link}, (f)}
#define DECLARE_WORK(n, f) struct work_item n = __WORK_INITIALIZER(n, f)

// Any CPU.
#define WORK_CPU_UNBOUND 4096

struct workqueue;

__BEGIN_C
extern struct workqueue *system_wq;
bool queue_work_on(int cpu, struct workqueue *wq, struct work_item *work);
__END_C
