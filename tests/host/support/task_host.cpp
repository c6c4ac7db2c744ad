// The task that host unit tests run as (see get_current() in <zorva/sched.h>).
#include <zorva/sched.h>

extern "C" {
struct task_struct init_task;
}
