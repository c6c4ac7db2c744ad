// Whether a CPU is online, from the host's online mask.
#include <zorva/cpuhotplug.h>
#include <zorva/cpumask.h>

extern "C" bool cpu_online(unsigned int cpu) { return cpumask_test_cpu(cpu, cpu_online_mask); }
