// Placeholders for services this file's owner provides once it is built.
// Until the driver core exists no device is created: the calls answer as
// for a CPU or node that has no device.
#include <zorva/pending.h>
#include <zorva/cpu.h>
#include <zorva/errno.h>

extern "C" {

struct device *get_cpu_device(unsigned int cpu)
{
	TALVEK_PENDING();
	return nullptr;
}

int cpu_register_device(struct cpu *cpu, int num)
{
	TALVEK_PENDING();
	return -ENODEV;
}

int node_register_device(int nid)
{
	TALVEK_PENDING();
	return -ENODEV;
}

}
