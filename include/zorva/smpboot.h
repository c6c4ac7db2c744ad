// Per-CPU kernel threads that live and die with CPU hot-plug: one thread
// per CPU for each registered set, bound to its CPU, parked while the CPU is
// down and unparked when it comes back; the idle tasks handed to starting
// CPUs; and the state word by which a dying CPU and the CPU waiting for it
// agree that it is dead.
#pragma once

#include <zorva/types.h>
#include <zorva/compiler.h>
#include <zorva/list.h>
#include <zorva/cpumask.h>

struct task_struct;

// A registered set of per-CPU threads (one static record per set).
struct percpu_thread_set {
	struct task_struct **store;	// the per-CPU slot of each CPU's thread
	struct list_head list;
	bool (*has_work_fn)(unsigned int cpu);
	void (*run_fn)(unsigned int cpu);
	void (*create_fn)(unsigned int cpu);		// optional: once, after creation
	void (*setup_fn)(unsigned int cpu);		// optional: before the first run
	void (*cleanup_fn)(unsigned int cpu, bool online);	// optional: when stopped
	void (*park_fn)(unsigned int cpu);		// optional
	void (*unpark_fn)(unsigned int cpu);		// optional
	cpumask_var_t cpus;		// threads of CPUs outside stay parked
	bool parks_itself;		// the framework never parks or unparks them
	const char *name_format;	// with the CPU number ("%u")
};

// Values of a CPU's death state word.
#define CPU_DEATH_ONLINE 2
#define CPU_DEATH_UP_PREPARE 3
#define CPU_DEATH_DEAD 7
#define CPU_DEATH_POST_DEAD 9
#define CPU_DEATH_BROKEN 11
#define CPU_DEATH_DEAD_FROZEN 23

__BEGIN_C
// Registers a set: threads for the online CPUs (unparked on the CPUs of
// `mask`), created on every CPU that comes up later. 0 or an error.
int smpboot_register_percpu_thread_cpumask(struct percpu_thread_set *set,
                                           const struct cpumask *mask);
int smpboot_register_percpu_thread(struct percpu_thread_set *set);
void smpboot_unregister_percpu_thread(struct percpu_thread_set *set);
// Parks the threads of online CPUs that leave the mask and unparks those
// that join it (the caller holds the hot-plug lock).
void smpboot_update_thread_cpumask(struct percpu_thread_set *set, const struct cpumask *new_mask);

// Hot-plug callbacks: "threads:prepare" and "smpboot/threads:online", and
// the parking of a CPU going down.
int smpboot_threads_create_for_cpu(unsigned int cpu);
int smpboot_threads_unpark_cpu(unsigned int cpu);
void smpboot_threads_park_cpu(unsigned int cpu);

// The idle task prepared for a CPU, set up again as its idle task; an
// error pointer (-ENOMEM) when none was prepared.
struct task_struct *smpboot_idle_task_get(unsigned int cpu);

int cpu_death_state_get(unsigned int cpu);
// Before a CPU starts: 0, -EBUSY (the last death timed out but completed),
// -EAGAIN (it never completed) or -EIO.
int cpu_death_prepare_up(unsigned int cpu);
void cpu_death_state_online(unsigned int cpu);
// Waits up to `seconds` for the CPU's own death report; whether it came.
bool smpboot_wait_cpu_dead(unsigned int cpu, int seconds);
// The dying CPU's report; whether it was in time.
bool cpu_death_report(void);
__END_C
