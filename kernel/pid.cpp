// Placeholders for services this file's owner provides once it is built.
#include <zorva/pending.h>
#include <zorva/start.h>
#include <zorva/pid.h>

extern "C" {

void pid_hash_setup(void)
{
	TALVEK_PENDING();
}

struct task_struct *find_task_by_pid_ns(int nr, void *ns)
{
	TALVEK_PENDING();
	return nullptr;
}

}

// The initial process-identifier namespace (its record comes with the task core).
char init_pid_ns[64];
