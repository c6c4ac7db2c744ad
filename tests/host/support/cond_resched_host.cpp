// A voluntary preemption point on the host: nothing else waits for the CPU.
#include <zorva/sched.h>

extern "C" int _cond_resched(void) { return 0; }
