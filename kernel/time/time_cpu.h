// The time code's per-CPU records: the two timer-wheel bases, the hrtimer
// queues, the tick device and the tickless record of one CPU, kept together.
// The boot CPU's live in the image; the other possible CPUs' are allocated
// at start-up.
#pragma once

#include <zorva/config.h>
#include <zorva/hrtimer.h>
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
extern struct time_cpu_records *time_cpu_table[CONFIG_NR_CPUS];
// Gives every possible CPU its records (start-up, before the first timer).
void time_cpu_records_setup(void);
__END_C

static inline struct time_cpu_records *time_cpu(unsigned int cpu) { return time_cpu_table[cpu]; }
