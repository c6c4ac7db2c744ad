// Creating tasks: fork, kernel threads and the kernel-thread daemon, and
// the task records' caches.
#pragma once

#include <zorva/types.h>
#include <zorva/compiler.h>

#define CLONE_VM 0x00000100
#define CLONE_FS 0x00000200
#define CLONE_FILES 0x00000400

struct task_struct;
__BEGIN_C
void task_mark_stack_end(struct task_struct *task);
void fork_boot_setup(void);
void process_cache_setup(void);
int kernel_thread_create(int (*fn)(void *), void *arg, unsigned long flags);
int kthreadd(void *unused);

// Task references: the record stays until the last one is dropped.
void get_task_struct(struct task_struct *task);
void put_task_struct(struct task_struct *task);
// Calls fn(task, data) for every thread, under the task-list lock.
void task_list_walk_threads(void (*fn)(struct task_struct *task, void *data), void *data);
__END_C
