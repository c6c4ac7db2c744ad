// Placeholders for services this file's owner provides once it is built.
#include <zorva/pending.h>
#include <zorva/start.h>
#include <zorva/smp.h>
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
