// Work items: functions run later in process context by the worker threads.
// Only what the code built so far uses is here.
#pragma once

#include <zorva/types.h>
#include <zorva/compiler.h>

struct work_item;
typedef void (*work_func_t)(struct work_item *work);

struct work_item {
	atomic64_t data; // pending bit, pool and flush colour
	struct list_head entry;
	work_func_t func;
};
