// The time code's per-CPU records: the two timer-wheel bases, the hrtimer
// queues, the tick device and the tickless record of one CPU, kept together
// in one per-CPU variable.
#pragma once

#include <zorva/config.h>
#include <zorva/hrtimer.h>
#include <zorva/percpu.h>
#include <zorva/tick.h>
#include "timer_wheel.h"
#include "tick_internal.h"

struct time_cpu_records {
	struct wheel_base wheel[WHEEL_NR_BASES];
	struct hrtimer_cpu_record hrtimer;
	struct tick_device tick_device;
	struct tick_sched tick_sched;
};

__BEGIN_C
DECLARE_PER_CPU_SHARED_ALIGNED(struct time_cpu_records, time_cpu_records);
__END_C

static inline struct time_cpu_records *time_cpu(unsigned int cpu)
{
	return per_cpu_ptr(&time_cpu_records, cpu);
}
