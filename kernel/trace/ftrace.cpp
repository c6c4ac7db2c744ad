// Placeholders for services this file's owner provides once it is built.
#include <zorva/pending.h>
#include <zorva/start.h>
#include <zorva/ftrace.h>

extern "C" {

void ftrace_boot_setup(void)
{
	TALVEK_PENDING();
}

}

struct task_struct;

// The real return address when `pc` is the graph tracer's return trampoline
// (taking it from the task's return stack at *index and stepping the index
// down), else `pc`.
extern "C" unsigned long ftrace_graph_ret_addr(struct task_struct *task, int *index,
                                               unsigned long pc)
{
	TALVEK_PENDING();
	return pc;
}

// No function is traced until the function tracer exists: there are no
// records of the init text to drop.
extern "C" void ftrace_free_init_records(void)
{
	TALVEK_PENDING();
}
