// CPU low-power notifications: callbacks told when this CPU enters or leaves
// a state in which its registers may be lost.
#pragma once

#include <zorva/compiler.h>

struct notifier_entry;

enum cpu_pm_event {
	CPU_PM_ENTER = 0,
	CPU_PM_ENTER_FAILED = 1,
	CPU_PM_EXIT = 2,
};

__BEGIN_C
int cpu_pm_register_notifier(struct notifier_entry *nb);
int cpu_pm_unregister_notifier(struct notifier_entry *nb);
// Runs the callbacks for entering a low-power state (0, or the first
// refusal after telling the earlier callbacks the entry failed) and for
// leaving it.
int cpu_pm_enter(void);
int cpu_pm_exit(void);
__END_C
