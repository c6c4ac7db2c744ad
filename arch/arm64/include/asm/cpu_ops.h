// CPU enable methods: how a secondary CPU is described by the firmware,
// started, taken offline and confirmed dead ("psci", "spin-table",
// "parking-protocol"). Each possible CPU records the method it uses.
#pragma once

#include <zorva/types.h>
#include <zorva/compiler.h>
#include <zorva/config.h>

struct arm64_enable_method_ops {
	const char *name;
	int (*method_init)(unsigned int cpu);		// read the firmware's description
	int (*method_prepare)(unsigned int cpu);	// make the CPU startable
	int (*method_boot)(unsigned int cpu);		// release it into the kernel
	void (*method_postboot)(void);			// first step on the new CPU
	int (*method_disable)(unsigned int cpu);	// non-zero refuses offlining
	void (*method_die)(unsigned int cpu);		// on the dying CPU; no return
	int (*method_kill)(unsigned int cpu);		// 0: confirmed dead
	int (*method_idle_init)(unsigned int cpu);
	int (*method_suspend)(unsigned long index);
};

__BEGIN_C
// Each CPU's method (null: it cannot be started).
extern const struct arm64_enable_method_ops *arm64_cpu_methods[CONFIG_NR_CPUS];
extern const struct arm64_enable_method_ops arm64_psci_enable_method;
extern const struct arm64_enable_method_ops arm64_spin_table_enable_method;
__END_C
