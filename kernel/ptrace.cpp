// Placeholders for services this file's owner provides once it is built.
// Until tracing exists no task is traced and no task traces another.
#include <zorva/pending.h>
#include <zorva/ptrace.h>
#include <zorva/sched.h>
#include <zorva/bug.h>

extern "C" {

void ptrace_child_init(struct task_struct *child, int trace_event)
{
	TALVEK_PENDING();
	child->ptrace = 0;
	child->trace_parent = child->parent_process;
	child->ptracer_cred = nullptr;
	INIT_LIST_HEAD(&child->ptraced);
	INIT_LIST_HEAD(&child->ptrace_entry);
	child->jobctl = 0;
}

void ptrace_event_pid(int event, struct pid *pid)
{
	TALVEK_PENDING();
}

void ptrace_event_report(int event, unsigned long message)
{
	TALVEK_PENDING();
}

void ptrace_exit_tracer(struct task_struct *tracer, struct list_head *dead)
{
	TALVEK_PENDING();
}

void ptrace_release_task(struct task_struct *task)
{
	BUG_ON(!list_empty(&task->ptraced));
	BUG_ON(task->ptrace);
}

void ptrace_unlink(struct task_struct *task)
{
	TALVEK_PENDING();
}

}
