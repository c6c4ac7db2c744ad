// Stop-machine on the host: one thread stands for the only CPU, so running
// the function is all there is to do.
#include <zorva/stop_machine.h>

extern "C" int stop_machine(int (*fn)(void *data), void *data, const struct cpumask *cpus)
{
	return fn(data);
}
