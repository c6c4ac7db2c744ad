// Placeholders for services this file's owner provides once it is built.
#include <zorva/pending.h>
#include <zorva/start.h>
#include <zorva/smp.h>
#include <zorva/irq_work.h>
#include <zorva/cpumask.h>
#include <zorva/irqflags.h>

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

#include <zorva/config.h>

extern "C" {

unsigned int setup_max_cpus = CONFIG_NR_CPUS;

// Secondary CPUs cannot be started until their bring-up exists: the boot
// CPU stays the only one.
void smp_bring_up_cpus(unsigned int max_cpus)
{
	TALVEK_PENDING();
}

}
