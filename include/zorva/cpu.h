// CPU devices: the device record of each logical CPU, and the CPU capacity
// the firmware describes.
#pragma once

#include <zorva/types.h>
#include <zorva/compiler.h>

struct device;
struct dt_node;

// The record the architecture registers for each possible CPU.
struct cpu {
	int node_id;
	int hotpluggable;	// may be taken offline through sysfs
};

__BEGIN_C
// The CPU's device, or none when it does not exist (yet).
struct device *get_cpu_device(unsigned int cpu);
// Registers the CPU's device (and its memory node's); 0 or an error.
int cpu_register_device(struct cpu *cpu, int num);
int node_register_device(int nid);
// Reads a CPU node's "capacity-dmips-mhz"; whether one was read.
bool topology_parse_cpu_capacity(struct dt_node *cpu_node, int cpu);
// Scales the capacities read so far to the largest.
void topology_normalize_cpu_scale(void);
__END_C
