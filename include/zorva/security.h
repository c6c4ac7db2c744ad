// The security hooks other subsystems call before privileged operations.
#pragma once

#include <zorva/compiler.h>

struct task_struct;
struct timespec64;
struct kernel_timezone;

__BEGIN_C
// Setting the time or the time zone (either may be null): 0 or the first
// refusal of the registered modules.
int security_time_set(const struct timespec64 *ts, const struct kernel_timezone *tz);
void security_boot_setup(void);
// A module may refuse changing or reading a task's scheduling policy,
// priority or CPUs: 0, or its error.
int security_task_setscheduler(struct task_struct *task);
int security_task_getscheduler(struct task_struct *task);
__END_C
