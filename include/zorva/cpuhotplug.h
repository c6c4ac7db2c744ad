// CPU hot-plug: every CPU climbs a numbered ladder of states from offline
// (0) to online (194); each state may carry a start-up callback (run when a
// CPU climbs past it) and a tear-down callback (run when it descends).
// States up to 85 and 132 run on the CPU that drives the operation; 86-130
// run on the hot-plugged CPU with interrupts off; 131 and 133-194 run in its
// hot-plug thread "cpuhp/%u".
#pragma once

#include <zorva/types.h>
#include <zorva/compiler.h>
#include <zorva/list.h>

enum cpuhp_state {
	CPUHP_INVALID = -1,
	CPUHP_OFFLINE = 0,
	CPUHP_CREATE_THREADS = 1,
	CPUHP_PERF_PREPARE = 2,
	CPUHP_SLUB_DEAD = 12,
	CPUHP_MM_WRITEBACK_DEAD = 13,
	CPUHP_MM_VMSTAT_DEAD = 14,
	CPUHP_SOFTIRQ_DEAD = 15,
	CPUHP_ARM64_FPSIMD_DEAD = 18,
	CPUHP_IRQ_POLL_DEAD = 20,
	CPUHP_BLOCK_SOFTIRQ_DEAD = 21,
	CPUHP_ACPI_CPUDRV_DEAD = 22,
	CPUHP_BLK_MQ_DEAD = 24,
	CPUHP_FS_BUFF_DEAD = 25,
	CPUHP_PRINTK_DEAD = 26,
	CPUHP_MM_MEMCQ_DEAD = 27,
	CPUHP_PERCPU_CNT_DEAD = 28,
	CPUHP_RADIX_DEAD = 29,
	CPUHP_PAGE_ALLOC_DEAD = 30,
	CPUHP_NET_DEV_DEAD = 31,
	CPUHP_PCI_XGENE_DEAD = 32,
	CPUHP_WORKQUEUE_PREP = 35,
	CPUHP_HRTIMERS_PREPARE = 37,
	CPUHP_PROFILE_PREPARE = 38,
	CPUHP_SMPCFD_PREPARE = 40,
	CPUHP_RELAY_PREPARE = 41,
	CPUHP_SLAB_PREPARE = 42,
	CPUHP_RCUTREE_PREP = 44,
	CPUHP_TOPOLOGY_PREPARE = 53,
	CPUHP_TRACE_RB_PREPARE = 56,
	CPUHP_MM_ZS_PREPARE = 57,
	CPUHP_MM_ZSWP_MEM_PREPARE = 58,
	CPUHP_MM_ZSWP_POOL_PREPARE = 59,
	CPUHP_TIMERS_DEAD = 62,
	CPUHP_BP_PREPARE_DYN = 64,
	CPUHP_BP_PREPARE_DYN_END = 84,
	CPUHP_BRINGUP_CPU = 85,
	CPUHP_AP_IDLE_DEAD = 86,
	CPUHP_AP_OFFLINE = 87,
	CPUHP_AP_SCHED_STARTING = 88,
	CPUHP_AP_RCUTREE_DYING = 89,
	CPUHP_AP_IRQ_GIC_STARTING = 90,
	CPUHP_AP_ARM64_DEBUG_MONITORS_STARTING = 105,
	CPUHP_AP_PERF_ARM_HW_BREAKPOINT_STARTING = 106,
	CPUHP_AP_PERF_ARM_ACPI_STARTING = 107,
	CPUHP_AP_PERF_ARM_STARTING = 108,
	CPUHP_AP_ARM_ARCH_TIMER_STARTING = 110,
	CPUHP_AP_KVM_STARTING = 121,
	CPUHP_AP_KVM_ARM_VGIC_STARTING = 122,
	CPUHP_AP_KVM_ARM_TIMER_STARTING = 124,
	CPUHP_AP_DUMMY_TIMER_STARTING = 125,
	CPUHP_AP_SMPCFD_DYING = 129,
	CPUHP_AP_ONLINE = 131,
	CPUHP_TEARDOWN_CPU = 132,
	CPUHP_AP_ONLINE_IDLE = 133,
	CPUHP_AP_SMPBOOT_THREADS = 134,
	CPUHP_AP_IRQ_AFFINITY_ONLINE = 136,
	CPUHP_AP_PERF_ONLINE = 137,
	CPUHP_AP_PERF_ARM_CCI_ONLINE = 147,
	CPUHP_AP_PERF_ARM_CCN_ONLINE = 148,
	CPUHP_AP_PERF_ARM_HISI_DDRC_ONLINE = 149,
	CPUHP_AP_PERF_ARM_HISI_HHA_ONLINE = 150,
	CPUHP_AP_PERF_ARM_HISI_L3_ONLINE = 151,
	CPUHP_AP_PERF_ARM_QCOM_L2_ONLINE = 153,
	CPUHP_AP_PERF_ARM_QCOM_L3_ONLINE = 154,
	CPUHP_AP_WORKQUEUE_ONLINE = 158,
	CPUHP_AP_RCUTREE_ONLINE = 159,
	CPUHP_AP_ONLINE_DYN = 160,
	CPUHP_AP_ONLINE_DYN_END = 190,
	CPUHP_AP_ACTIVE = 193,
	CPUHP_ONLINE = 194,
};

// A per-instance callback gets the instance's node too.
typedef int (*cpuhp_single_cb)(unsigned int cpu);
typedef int (*cpuhp_multi_cb)(unsigned int cpu, struct hash_chain_node *node);

__BEGIN_C
// Installs the start-up and tear-down callbacks of `state`; `invoke` runs the
// start-up callback on the CPUs already at or above it (undone on every CPU
// done when one fails). 0, the dynamic state number handed out for requests
// of 64 and 160, or a negative error.
int __cpuhp_setup_state(enum cpuhp_state state, const char *name, bool invoke,
                        int (*startup)(unsigned int cpu), int (*teardown)(unsigned int cpu),
                        bool multi_instance);
// The same; the caller holds the hot-plug lock for reading.
int __cpuhp_setup_state_cpuslocked(enum cpuhp_state state, const char *name, bool invoke,
                                   int (*startup)(unsigned int cpu),
                                   int (*teardown)(unsigned int cpu), bool multi_instance);
void __cpuhp_remove_state(enum cpuhp_state state, bool invoke);
void __cpuhp_remove_state_cpuslocked(enum cpuhp_state state, bool invoke);
// Instances of a multi-instance state: their callbacks take the node.
int __cpuhp_state_add_instance(enum cpuhp_state state, struct hash_chain_node *node, bool invoke);
int cpuhp_state_add_instance_held(enum cpuhp_state state, struct hash_chain_node *node,
                                  bool invoke);
int __cpuhp_state_remove_instance(enum cpuhp_state state, struct hash_chain_node *node,
                                  bool invoke);

bool cpu_online(unsigned int cpu);
bool cpu_present(unsigned int cpu);
bool cpu_active(unsigned int cpu);
void set_cpu_online(unsigned int cpu, bool online);
void set_cpu_present(unsigned int cpu, bool present);
void set_cpu_possible(unsigned int cpu, bool possible);
void set_cpu_active(unsigned int cpu, bool active);

// Bringing a CPU up (to `target`) or down; 0 or a negative error.
int cpu_up(unsigned int cpu);
int cpu_up_to(unsigned int cpu, int target);
int cpu_down(unsigned int cpu);
int cpu_down_to(unsigned int cpu, int target);
// Every up or down request fails with -EBUSY while hot-plug is disabled.
void cpu_hotplug_disable(void);
void cpu_hotplug_enable(void);
// Holds CPU hot-plug off while the caller walks the CPUs; may sleep.
void cpus_read_lock(void);
void cpus_read_unlock(void);
// Warns unless the hot-plug lock is held.
void cpu_hotplug_assert_held(void);
// Serialises updates of the CPU maps with the up and down requests.
void cpu_maps_update_lock(void);
void cpu_maps_update_unlock(void);
// Set while the current hot-plug operation is part of suspend or resume.
extern u8 cpuhp_tasks_frozen;
// The processor-mitigation mode ("mitigations": 0 off, 1 auto, 2 auto,nosmt).
extern int cpu_mitigations;

// Hooks of the hot-plugged CPU: the climb of the atomic states as it
// starts (interrupts off); its idle loop's first pass (state 133 completes
// the bring-up; other values are ignored); its last idle pass when it goes.
void cpuhp_ap_run_starting(unsigned int cpu);
void cpuhp_ap_reached_idle(int state);
void cpuhp_ap_report_dead(void);
// Takes every CPU but `primary` off line (suspend, kexec) and disables
// hot-plug; 0 or an error. The reverse brings them back.
int cpus_offline_secondary(int primary);
void cpus_online_frozen(void);

// A CPU's position on the ladder and its hot-plug thread.
int cpuhp_cpu_state(unsigned int cpu);
struct task_struct *cpuhp_cpu_thread(unsigned int cpu);
// The name of a state's row (null when free).
const char *cpuhp_state_name(int state);
// Fault injection: the next callback of `state` on `cpu` fails with
// -EAGAIN; -1 clears it. 0 or -EINVAL for a state that cannot fail.
int cpuhp_set_fail(unsigned int cpu, int state);

// The boot CPU: marked possible, present, online and active; its state
// set to online; the hot-plug threads registered before SMP bring-up.
void cpuhp_threads_setup(void);
__END_C

// A multi-instance state: its callbacks take the instance's node too.
static inline int cpuhp_setup_state_multi(enum cpuhp_state state, const char *name,
                                          cpuhp_multi_cb startup, cpuhp_multi_cb teardown)
{
	return __cpuhp_setup_state(state, name, false, (cpuhp_single_cb)(void *)startup,
	                           (cpuhp_single_cb)(void *)teardown, true);
}

__BEGIN_C
void cpuhp_mark_boot_cpu(void);
void cpuhp_boot_cpu_state_setup(void);
__END_C
