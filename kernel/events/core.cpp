// Placeholders for services this file's owner provides once it is built.
#include <zorva/pending.h>
#include <zorva/start.h>
#include <zorva/perf_event.h>

extern "C" {

void perf_event_boot_setup(void)
{
	TALVEK_PENDING();
}

}

extern "C" {

// No task has performance events until they exist.
int perf_event_task_init(struct task_struct *child)
{
	TALVEK_PENDING();
	return 0;
}

void perf_event_release_task(struct task_struct *task)
{
	TALVEK_PENDING();
}

void perf_event_task_exit(struct task_struct *task)
{
	TALVEK_PENDING();
}

void perf_event_task_delayed_put(struct task_struct *task)
{
	TALVEK_PENDING();
}

void perf_event_task_fork_record(struct task_struct *task)
{
	TALVEK_PENDING();
}

void perf_event_namespaces_record(struct task_struct *task)
{
	TALVEK_PENDING();
}

}
