// Process tracing as fork and exit see it.
#pragma once

#include <zorva/types.h>
#include <zorva/compiler.h>

struct task_struct;
struct pid;
struct list_head;

__BEGIN_C
// Fork: the child inherits the caller's tracing and is linked to its
// tracer; tasklist_lock held for writing.
void ptrace_child_init(struct task_struct *child, int trace_event);
// Reports a fork event to the tracer with the child's id as its message.
void ptrace_event_pid(int event, struct pid *pid);
// Stops the current task for its tracer with an event and message.
void ptrace_event_report(int event, unsigned long message);
// Exit of a tracer: detaches its tracees (those to release go on `dead`).
void ptrace_exit_tracer(struct task_struct *tracer, struct list_head *dead);
// Release of a task: it must trace nobody and be traced by nobody.
void ptrace_release_task(struct task_struct *task);
// Detaches a traced task from its tracer.
void ptrace_unlink(struct task_struct *task);
__END_C
