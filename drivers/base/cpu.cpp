// Placeholders for services this file's owner provides once it is built.
#include <zorva/pending.h>
#include <zorva/cpu.h>

extern "C" struct device *get_cpu_device(unsigned int cpu)
{
	TALVEK_PENDING();
	return nullptr;
}
