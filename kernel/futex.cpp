// Placeholders for services this file's owner provides once it is built.
// Until futexes exist no task registers a robust list or owns a
// priority-inheritance state, and nobody waits on a futex word.
#include <zorva/pending.h>
#include <zorva/futex.h>
#include <zorva/errno.h>

extern "C" {

void futex_robust_list_exit(struct task_struct *task)
{
	TALVEK_PENDING();
}

void futex_pi_state_exit(struct task_struct *task)
{
	TALVEK_PENDING();
}

long futex_op(u32 __user *uaddr, int op, u32 val, void *timeout, u32 __user *uaddr2, u32 val3)
{
	TALVEK_PENDING();
	return -ENOSYS;
}

}
