// The current task on the host: every host thread is a task of its own.
#include <zorva/sched.h>

static thread_local struct task_struct host_task = {0, 0, 0, nullptr, 0, "host-test"};

extern "C" struct task_struct *get_current(void) { return &host_task; }
