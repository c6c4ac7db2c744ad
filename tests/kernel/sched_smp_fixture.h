// The scheduler across the secondary CPUs for its suites: the CPUs the SMP
// fixture brought up are made active (the scheduler's hot-plug step) and the
// scheduler's SMP start-up builds the domains, once per boot.
#pragma once

#include <zorva/types.h>
#include <zorva/cpumask.h>

struct ktest_thread;

// Whether the secondary CPUs run and the domains are built; the mask the
// start-up task was left with is copied to *startup_mask when given.
bool sched_smp_ready(struct cpumask *startup_mask = nullptr);
// Waits until the threads finished on whatever CPU, running what this CPU is
// given meanwhile; false after the time-out (jiffies).
bool sched_smp_wait_done(struct ktest_thread *threads, int count, unsigned long timeout);
