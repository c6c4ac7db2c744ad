// The security hooks other subsystems call before privileged operations.
#pragma once

#include <zorva/compiler.h>

struct timespec64;
struct kernel_timezone;

__BEGIN_C
// Setting the time or the time zone (either may be null): 0 or the first
// refusal of the registered modules.
int security_time_set(const struct timespec64 *ts, const struct kernel_timezone *tz);
void security_boot_setup(void);
__END_C
