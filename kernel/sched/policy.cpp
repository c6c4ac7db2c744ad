// Placeholders for the policy and priority calls until they are built.
#include "sched.h"
#include <zorva/pending.h>

extern "C" {

// Until priorities can be changed the task keeps its nice value.
void set_user_nice(struct task_struct *task, long nice)
{
	TALVEK_PENDING();
}

}

extern "C" {

// There is no policy to set until the policy calls exist.
int sched_setscheduler_nocheck(struct task_struct *task, int policy, const struct sched_param *param)
{
	TALVEK_PENDING();
	return -ENOSYS;
}

}
