// Kernel threads: creating, stopping and asking to stop.
#pragma once

#include <zorva/types.h>
#include <zorva/compiler.h>

struct task_struct;

__BEGIN_C
// Creates a stopped kernel thread named by the format; it runs `threadfn`
// (`data`) once woken. The task or an error pointer.
__printf(4, 5) struct task_struct *kthread_create_on_node(int (*threadfn)(void *data), void *data, int node,
                                                          const char *namefmt, ...);
// Tells the thread to stop, wakes it and waits for its exit; its exit code
// (-EINTR when it never ran its function).
int kthread_stop(struct task_struct *task);
// Whether the current kernel thread was told to stop.
bool kthread_should_stop(void);
__END_C
