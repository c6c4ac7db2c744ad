// Security hooks on the host: no module refuses.
#include <zorva/security.h>

extern "C" int security_time_set(const struct timespec64 *ts, const struct kernel_timezone *tz)
{
	return 0;
}
