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
