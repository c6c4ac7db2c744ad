// CPU power-management notifications: listeners save the state a CPU (or
// its cluster) loses in a low-power state and restore it on the way out.
#pragma once

#include <zorva/compiler.h>

struct notifier_entry;

// Events passed to the listeners.
enum cpu_pm_event {
	CPU_PM_ENTER = 0,
	CPU_PM_ENTER_FAILED = 1,
	CPU_PM_EXIT = 2,
	CPU_CLUSTER_PM_ENTER = 3,
	CPU_CLUSTER_PM_ENTER_FAILED = 4,
	CPU_CLUSTER_PM_EXIT = 5,
};

__BEGIN_C
int cpu_pm_register_notifier(struct notifier_entry *nb);
int cpu_pm_unregister_notifier(struct notifier_entry *nb);
// Runs the listeners for entering a low-power state on this CPU (0, or the
// first refusal after telling the earlier listeners the entry failed) and
// for leaving it.
int cpu_pm_enter(void);
int cpu_pm_exit(void);
__END_C
