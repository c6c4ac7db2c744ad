// Placeholders for services this file's owner provides once it is built.
#include <zorva/pending.h>

struct pt_regs;

extern "C" void uprobe_notify_resume(struct pt_regs *regs)
{
	TALVEK_PENDING();
}

#include <zorva/uprobes.h>

// Until user probes exist no task carries probe state.
extern "C" {

void uprobes_task_copy(struct task_struct *child, unsigned long clone_flags)
{
	TALVEK_PENDING();
}

void uprobes_task_free(struct task_struct *task)
{
	TALVEK_PENDING();
}

}
