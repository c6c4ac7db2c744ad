// The run queues' clock source: the system's scheduler clock once the
// scheduler has started (0 before, so that early run-queue clocks stay put).
#include "sched.h"
#include <zorva/sched_clock.h>

extern "C" {

bool sched_clock_running;

void sched_clock_start(void) { WRITE_ONCE(sched_clock_running, true); }

u64 sched_clock_of_cpu(int cpu) { return sched_clock_read(cpu); }

u64 sched_running_clock(void) { return sched_clock(); }

}
