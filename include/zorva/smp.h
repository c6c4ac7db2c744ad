// Cross-CPU calls: running a function on other CPUs in interrupt context,
// queued on each target's call queue and announced by an IPI.
#pragma once

#include <zorva/compiler.h>
#include <zorva/types.h>
#include <zorva/llist.h>

struct cpumask;

typedef void (*smp_call_func_t)(void *info);

// A call record: owned by its sender while CSD_FLAG_LOCK is set.
struct call_single_data {
	struct llist_node llist;
	smp_call_func_t func;
	void *info;
	u32 flags;
};

#define CSD_FLAG_LOCK 0x01		// in flight: must not be reused
#define CSD_FLAG_SYNCHRONOUS 0x02	// released only after the function returned

__BEGIN_C
// Runs func(info) on `cpu` (at once when it is this CPU, with interrupts
// off); with `wait`, returns after it ran. 0, or -ENXIO for a CPU that is
// out of range or offline (the function does not run).
int smp_call_function_single(int cpu, smp_call_func_t func, void *info, int wait);
// The same with a record the caller owns (its func and info are used); the
// call does not wait.
int smp_call_function_single_async(int cpu, struct call_single_data *csd);
// Runs func(info) on the online CPUs of the mask other than the caller;
// the caller has preemption disabled.
void smp_call_function_many(const struct cpumask *mask, smp_call_func_t func, void *info,
                            bool wait);
// All other online CPUs; 0.
int smp_call_function(smp_call_func_t func, void *info, int wait);
// All online CPUs, the caller last (with interrupts off); 0.
int on_each_cpu(smp_call_func_t func, void *info, int wait);
// The online CPUs of the mask, the caller included when it is in it.
void on_each_cpu_mask(const struct cpumask *mask, smp_call_func_t func, void *info, bool wait);
// Runs func(info) with interrupts off on every online CPU for which
// cond(cpu, info) is true, and waits for them when wait is set.
void on_each_cpu_cond(bool (*cond)(int cpu, void *info), smp_call_func_t func, void *info,
                      bool wait, gfp_t gfp);
// One CPU of the mask: this one, else one on this CPU's node, else any.
int smp_call_function_any(const struct cpumask *mask, smp_call_func_t func, void *info, int wait);
// Interrupts every other online CPU and waits until each has taken the
// interrupt: their instruction streams are resynchronised afterwards.
void kick_all_cpus_sync(void);
// Runs func(data) in process context on `cpu` (through a worker bound
// there) and waits; its result, -ENXIO for an offline or out-of-range CPU.
int smp_call_on_cpu(unsigned int cpu, int (*func)(void *), void *data, bool phys);
// Every other online CPU that idles is woken (to look at its run queue
// and idle state again).
void wake_up_all_idle_cpus(void);
// The handler of the cross-CPU call message: runs this CPU's queued calls,
// then its IRQ work.
void smp_call_queue_run(void);

// The most CPUs to bring up at boot ("maxcpus", "nosmp").
extern unsigned int setup_max_cpus;
// The start of the secondary CPUs by the first kernel thread, until
// `max_cpus` are online.
void smp_bring_up_cpus(unsigned int max_cpus);

// CPU hot-plug callbacks of the call queues ("smpcfd:prepare", "smpcfd:dying").
int smpcfd_prepare_cpu(unsigned int cpu);
int smpcfd_dead_cpu(unsigned int cpu);
int smpcfd_dying_cpu(unsigned int cpu);
__END_C

__BEGIN_C
void smp_count_cpu_ids(void);
void smp_call_queue_setup(void);
__END_C

