// Placeholders for services this file's owner provides once it is built.
#include <zorva/pending.h>
#include <zorva/errno.h>
#include <zorva/cpumask.h>
#include <zorva/irqflags.h>
#include <zorva/stop_machine.h>

extern "C" {

// While the calling CPU is the only one online, running the function with
// interrupts off is all that stopping the machine means. With other CPUs
// online nothing runs until stop-machine exists, and the caller learns that
// its function did not run.
int stop_machine(int (*fn)(void *data), void *data, const struct cpumask *cpus)
{
	if (num_online_cpus() > 1) {
		TALVEK_PENDING();
		return -ENOSYS;
	}
	unsigned long flags;
	local_irq_save(flags);
	int ret = fn(data);
	local_irq_restore(flags);
	return ret;
}

// No stopper runs until stop-machine exists.
int cpu_stop_run_one(int cpu, int (*fn)(void *arg), void *arg)
{
	TALVEK_PENDING();
	return -ENOENT;
}

}
