// Creating tasks: fork, kernel threads and the kernel-thread daemon, and
// the task records' caches.
#pragma once

#include <zorva/types.h>
#include <zorva/compiler.h>

#define CLONE_FS 0x00000200
#define CLONE_FILES 0x00000400

struct task_struct;
__BEGIN_C
void task_mark_stack_end(struct task_struct *task);
void fork_boot_setup(void);
void process_cache_setup(void);
int kernel_thread_create(int (*fn)(void *), void *arg, unsigned long flags);
int kthreadd(void *unused);

// Creates a stopped kernel thread named by the format; it runs `threadfn`
// (`data`) once woken. The task or an error pointer.
__printf(4, 5) struct task_struct *kthread_create_on_node(int (*threadfn)(void *data), void *data, int node,
                                                          const char *namefmt, ...);
// Tells the thread to stop, wakes it and waits for its exit; its exit code
// (-EINTR when it never ran its function).
int kthread_stop(struct task_struct *task);
// Whether the current kernel thread was told to stop.
bool kthread_should_stop(void);

// Task references: the record stays until the last one is dropped.
void get_task_struct(struct task_struct *task);
void put_task_struct(struct task_struct *task);
__END_C
