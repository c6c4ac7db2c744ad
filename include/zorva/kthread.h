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
// Whether the current kernel thread was told to stop / to park.
bool kthread_should_stop(void);
bool kthread_should_park(void);
// Creates a thread bound to `cpu`, named by the format with the CPU number;
// it is rebound there whenever it is unparked.
struct task_struct *kthread_create_bound(int (*threadfn)(void *data), void *data, unsigned int cpu,
                                         const char *namefmt);
// Parks a thread (waiting until it is parked) and lets it go again; the
// current thread parks when asked.
int kthread_park(struct task_struct *task);
void kthread_unpark(struct task_struct *task);
void kthread_parkme(void);
__END_C
