// Placeholders for services this file's owner provides once it is built.
#include <zorva/pending.h>
#include <zorva/start.h>
#include <zorva/smp.h>
#include <zorva/cpumask.h>
#include <zorva/irqflags.h>
#include <zorva/cpuhotplug.h>
#include <zorva/errno.h>
#include <zorva/irq_work.h>

extern "C" {

void smp_count_cpu_ids(void)
{
	TALVEK_PENDING();
}

void smp_call_queue_setup(void)
{
	TALVEK_PENDING();
}

void kick_all_cpus_sync(void)
{
	TALVEK_PENDING();
}

// No cross-CPU call can be queued yet; the IRQ work that rides on this
// message still runs.
void smp_call_queue_run(void)
{
	TALVEK_PENDING();
	irq_work_run();
}

}

// Only the calling CPU runs until the cross-CPU call queues exist, and then
// running the function here is all there is to do; other online CPUs would
// be missed, which the pending mark reports.
extern "C" void on_each_cpu(void (*func)(void *info), void *info, int wait)
{
	unsigned long flags;

	if (num_online_cpus() > 1)
		TALVEK_PENDING();
	local_irq_save(flags);
	func(info);
	local_irq_restore(flags);
}

extern "C" int smp_call_function_single(int cpu, void (*func)(void *info), void *info, int wait)
{
	unsigned long flags;

	if (cpu != (int)smp_processor_id()) {
		if (!cpu_online((unsigned int)cpu))
			return -ENXIO;
		TALVEK_PENDING();
		return -ENXIO;
	}
	local_irq_save(flags);
	func(info);
	local_irq_restore(flags);
	return 0;
}

extern "C" {

// Until cross-CPU calls exist no other CPU is ever online: the calling CPU
// is the only one to consider.
void on_each_cpu_cond(bool (*cond)(int cpu, void *info), void (*func)(void *info), void *info,
                      bool wait, gfp_t gfp)
{
	TALVEK_PENDING();
	int cpu = (int)smp_processor_id();
	if (cond(cpu, info)) {
		unsigned long flags;
		local_irq_save(flags);
		func(info);
		local_irq_restore(flags);
	}
}

}
