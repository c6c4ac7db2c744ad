// Placeholders for services this file's owner provides once it is built.
#include <zorva/pending.h>
#include <zorva/rtmutex.h>

extern "C" {

// No task can block on a priority-inheriting mutex until they exist: there
// is no chain to adjust.
void rt_mutex_adjust_pi(struct task_struct *task)
{
	TALVEK_PENDING();
}

}
