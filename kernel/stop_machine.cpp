// Placeholders for services this file's owner provides once it is built.
#include <zorva/pending.h>
#include <zorva/errno.h>
#include <zorva/stop_machine.h>

extern "C" {

// Nothing runs until stop-machine exists: the caller learns that its
// function did not run.
int stop_machine(int (*fn)(void *data), void *data, const struct cpumask *cpus)
{
	TALVEK_PENDING();
	return -ENOSYS;
}

// No stopper runs until stop-machine exists.
int cpu_stop_run_one(int cpu, int (*fn)(void *arg), void *arg)
{
	TALVEK_PENDING();
	return -ENOENT;
}

}
