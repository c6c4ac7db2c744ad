// Cpusets: the CPUs and memory nodes a group of tasks may use. The page
// allocator tests `cpusets_enabled()` on every allocation, so it is a static
// key test, on only while some task is confined.
#pragma once

#include <zorva/types.h>
#include <zorva/compiler.h>
#include <zorva/jump_label.h>
#include <zorva/nodemask.h>

struct zone;

__BEGIN_C
// On while a cpuset other than the top one exists.
extern struct static_key cpusets_enabled_key;
// Whether the current task may allocate from the zone's node.
bool cpuset_zone_allowed(struct zone *zone, gfp_t gfp);
// The current task's allowed memory nodes (null: every node).
nodemask_t *cpuset_current_mems_allowed(void);
// Prints the current task's cpuset and its allowed memory nodes.
void cpuset_mems_report(void);
// Sets the current task's allowed nodes to every node with memory.
void cpuset_init_current_mems_allowed(void);
__END_C

static inline bool cpusets_enabled(void) { return static_key_false(&cpusets_enabled_key); }

struct task_struct;
struct cpumask;

__BEGIN_C
void cpuset_boot_setup(void);
// The CPUs the task's cpuset allows (all possible CPUs without cpusets).
void cpuset_cpus_allowed(struct task_struct *task, struct cpumask *mask);
// Widens the task's CPUs to its cpuset's fall-back set (the caller holds
// its pi_lock).
void cpuset_cpus_allowed_fallback(struct task_struct *task);
// The active CPUs changed: the cpuset domains follow.
void cpuset_update_active_cpus(void);
// Marks the cpuset domains for a rebuild.
void cpuset_force_rebuild(void);
__END_C

__BEGIN_C
// Copies the online CPUs and memory nodes into the top cpuset.
void cpuset_smp_setup(void);
__END_C
