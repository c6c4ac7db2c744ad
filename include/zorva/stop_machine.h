// Stop-machine and the CPU stoppers: each CPU's stopper thread
// ("migration/%u") runs above every other task and executes queued stop
// works one by one. On it: running a function on one or two CPUs with all
// else held off there, and stop-machine, which runs a function while every
// online CPU spins with interrupts off.
#pragma once

#include <zorva/compiler.h>
#include <zorva/types.h>
#include <zorva/list.h>

struct cpumask;
struct cpu_stop_done;

typedef int (*cpu_stop_fn_t)(void *arg);

// A stop work: owned by its queuer until it ran (or was dropped).
struct cpu_stop_work {
	struct list_head list;
	cpu_stop_fn_t fn;
	void *arg;
	struct cpu_stop_done *done;
};

__BEGIN_C
// Runs fn(data) on the CPUs of `cpus` (null: the first online CPU) while all
// online CPUs spin with interrupts masked; the function's result (non-zero
// from any CPU). Before the stoppers exist it runs here with interrupts off.
int stop_machine(cpu_stop_fn_t fn, void *data, const struct cpumask *cpus);
// The same; the caller holds the CPU hot-plug lock.
int stop_machine_cpuslocked(cpu_stop_fn_t fn, void *data, const struct cpumask *cpus);
// The same from a CPU that is not active yet and cannot sleep.
int stop_machine_from_inactive_cpu(cpu_stop_fn_t fn, void *data, const struct cpumask *cpus);
// Runs fn(arg) on the CPU's stopper thread (above every other task) and
// waits; its result, or -ENOENT when that stopper is disabled.
int cpu_stop_run_one(int cpu, cpu_stop_fn_t fn, void *arg);
// Queues fn(arg) on the CPU's stopper in the caller's record and returns;
// whether it was queued.
bool cpu_stop_run_one_nowait(int cpu, cpu_stop_fn_t fn, void *arg, struct cpu_stop_work *work);
// Runs fn(arg) on cpu1 while cpu2 is held too; -ENOENT when either stopper
// is disabled.
int cpu_stop_run_pair(unsigned int cpu1, unsigned int cpu2, cpu_stop_fn_t fn, void *arg);
// Runs fn(arg) on every CPU of the mask at once and waits; a non-zero
// result of one of them, -ENOENT when none ran. The try form gives -EAGAIN
// while another such stop runs.
int stop_cpus(const struct cpumask *cpumask, cpu_stop_fn_t fn, void *arg);
int try_stop_cpus(const struct cpumask *cpumask, cpu_stop_fn_t fn, void *arg);
// A CPU going down: its stopper stops taking work and its thread parks;
// coming up: the reverse.
void stop_machine_park(unsigned int cpu);
void cpu_stop_unpark_thread(unsigned int cpu);
// Sets up every CPU's stopper and starts the boot CPU's (early initcall).
int cpu_stop_init(void);
__END_C
