// CPU hot-plug states: callbacks run when a CPU comes up or goes down.
// (Only the states the code built so far registers are listed.)
#pragma once

#include <zorva/types.h>
#include <zorva/compiler.h>

enum cpuhp_state {
	CPUHP_SLUB_DEAD = 12,
	CPUHP_MM_VMSTAT_DEAD = 14,
	CPUHP_ARM64_FPSIMD_DEAD = 18,
	CPUHP_PRINTK_DEAD = 26,
	CPUHP_PERCPU_CNT_DEAD = 28,
	CPUHP_RADIX_DEAD = 29,
	CPUHP_PAGE_ALLOC_DEAD = 30,
	CPUHP_BP_PREPARE_DYN = 64,
	CPUHP_AP_IRQ_GIC_STARTING = 90,
	CPUHP_AP_ARM64_DEBUG_MONITORS_STARTING = 105,
	CPUHP_AP_ONLINE_DYN = 160,
};

__BEGIN_C
// Installs the start-up and tear-down callbacks of `state`; `invoke` runs the
// start-up callback on the CPUs already online. 0, a positive dynamic state
// number, or a negative error.
int __cpuhp_setup_state(enum cpuhp_state state, const char *name, bool invoke,
                        int (*startup)(unsigned int cpu), int (*teardown)(unsigned int cpu),
                        bool multi_instance);
bool cpu_online(unsigned int cpu);
void cpu_hotplug_disable(void);
// Holds CPU hot-plug off while the caller walks the online CPUs.
void cpus_read_lock(void);
void cpus_read_unlock(void);
// Set while the current hot-plug operation is part of suspend or resume.
extern u8 cpuhp_tasks_frozen;
// A CPU's first thread reports the CPU up before its idle loop; a CPU no
// longer on line reports from its idle loop before it goes down.
void cpuhp_ap_reached_idle(int state);
void cpuhp_ap_report_dead(void);
// Takes every CPU but `primary` off line (suspend, kexec); 0 or an error.
int cpus_offline_secondary(int primary);
__END_C

#define CPUHP_ONLINE 194

__BEGIN_C
void cpuhp_mark_boot_cpu(void);
void cpuhp_boot_cpu_state_setup(void);
__END_C
