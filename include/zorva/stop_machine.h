// Stop-machine: run a function while every online CPU is held with
// interrupts off.
#pragma once

#include <zorva/compiler.h>

struct cpumask;

__BEGIN_C
// Runs fn(data) on the CPUs of `cpus` (null: the first online CPU) while all
// online CPUs spin with interrupts masked; the function's result.
int stop_machine(int (*fn)(void *data), void *data, const struct cpumask *cpus);
// Runs fn(arg) on the CPU's stopper thread (above every other task) and
// waits; its result, or -ENOENT when that stopper is disabled.
int cpu_stop_run_one(int cpu, int (*fn)(void *arg), void *arg);
__END_C
