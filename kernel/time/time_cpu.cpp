// The time code's per-CPU records, and the accessors the other parts of
// the time code use for them.
#include "time_cpu.h"

extern "C" {

DEFINE_PER_CPU_SHARED_ALIGNED(struct time_cpu_records, time_cpu_records);

struct tick_device *tick_device_of(unsigned int cpu) { return &time_cpu(cpu)->tick_device; }
struct tick_sched *tick_sched_of(unsigned int cpu) { return &time_cpu(cpu)->tick_sched; }
struct hrtimer_cpu_record *hrtimer_cpu_of(unsigned int cpu) { return &time_cpu(cpu)->hrtimer; }

}
