// CPU low-power notifications: what loses state when a CPU or its cluster
// enters a low-power state is saved by its owner on entry and restored on
// exit.
#pragma once

#include <zorva/compiler.h>

struct notifier_entry;

// Events.
#define CPU_PM_ENTER 0
#define CPU_PM_ENTER_FAILED 1
#define CPU_PM_EXIT 2
#define CPU_CLUSTER_PM_ENTER 3
#define CPU_CLUSTER_PM_ENTER_FAILED 4
#define CPU_CLUSTER_PM_EXIT 5

__BEGIN_C
int cpu_pm_register_notifier(struct notifier_entry *nb);
int cpu_pm_unregister_notifier(struct notifier_entry *nb);
// Sent on the CPU that changes power state, interrupts off. Entering: 0, or
// the refusing listener's error (those before it got the failure event).
int cpu_pm_enter(void);
int cpu_pm_exit(void);
int cpu_cluster_pm_enter(void);
int cpu_cluster_pm_exit(void);
__END_C
