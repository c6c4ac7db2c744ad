// What the task-core files share among themselves: the record caches, the
// stack allocator and the per-CPU process counts.
#pragma once

#include <zorva/types.h>
#include <zorva/compiler.h>

struct task_struct;
struct signal_group;
struct kmem_cache;

__BEGIN_C
extern struct kmem_cache *task_struct_cachep;
extern struct kmem_cache *sighand_cachep;
extern struct kmem_cache *signal_cachep;

// A zeroed kernel stack for the task (its area recorded), or null.
void *task_stack_alloc(struct task_struct *task, int node);
void task_stack_free(struct task_struct *task);
void signal_group_free(struct signal_group *sig);
// This CPU's count of thread-group leaders created minus released.
void task_process_count_add(int delta);
__END_C
