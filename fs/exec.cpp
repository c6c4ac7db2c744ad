// Program execution (placeholders until the executable loaders exist), the
// address space's dump mode, and the command name of a task.
#include <zorva/pending.h>
#include <zorva/binfmts.h>
#include <zorva/fs_struct.h>
#include <zorva/sched.h>
#include <zorva/spinlock.h>
#include <zorva/string.h>
#include <zorva/errno.h>
#include <zorva/fs.h>

extern "C" {

int suid_dumpable;

// Until the path walk exists a name is only its text.
struct filename *filename_from_kernel(const char *name)
{
	TALVEK_PENDING();
	return (struct filename *)name;
}

// No program file can be found until the file system core and the
// executable loaders exist.
int execve_from_kernel(struct filename *name, const char *const *argv, const char *const *envp)
{
	TALVEK_PENDING();
	return -ENOENT;
}

// Address spaces carry no dump mode until their records are built: there
// is nothing to set, and none is dumpable.
void mm_dump_mode_set(struct mm_struct *mm, int mode)
{
	TALVEK_PENDING();
}

int mm_dump_mode_get(struct mm_struct *mm)
{
	TALVEK_PENDING();
	return SUID_DUMP_DISABLE;
}

void task_comm_set(struct task_struct *task, const char *name)
{
	task_lock(task);
	strlcpy(task->comm, name, sizeof(task->comm));
	task_unlock(task);
}

}
