// CPU devices: the device record of each logical CPU.
#pragma once

#include <zorva/compiler.h>

struct device;

__BEGIN_C
// The CPU's device, or none when it does not exist (yet).
struct device *get_cpu_device(unsigned int cpu);
__END_C
