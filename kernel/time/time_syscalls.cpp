// The time system calls without a clock id: gettimeofday, settimeofday and
// adjtimex, with the common path that sets the wall clock and the kernel's
// time zone.
#include <zorva/errno.h>
#include <zorva/security.h>
#include <zorva/time64.h>
#include <zorva/timekeeping.h>
#include <zorva/timex.h>
#include <zorva/uaccess.h>
#include <asm/vdso.h>

namespace {

// The first time zone ever given may move a wall clock that the firmware
// kept in local time.
bool first_timezone = true;

constexpr int kMaxMinutesWest = 15 * 60;

} // namespace

extern "C" {

struct kernel_timezone sys_tz;

int time_set_common(const struct timespec64 *ts, const struct kernel_timezone *tz)
{
	if (ts && (ts->tv_sec < 0 || (u64)ts->tv_nsec >= (u64)NSEC_PER_SEC))
		return -EINVAL;
	int error = security_time_set(ts, tz);
	if (error)
		return error;

	if (tz) {
		if ((unsigned int)(tz->tz_minuteswest + kMaxMinutesWest) > 2 * kMaxMinutesWest)
			return -EINVAL;
		sys_tz = *tz;
		arm64_vdso_update_timezone();
		if (first_timezone) {
			first_timezone = false;
			if (!ts && tz->tz_minuteswest) {
				struct timespec64 warp = {(s64)tz->tz_minuteswest * 60, 0};
				timekeeping_inject_offset(&warp);
			}
		}
	}
	return ts ? do_settimeofday64(ts) : 0;
}

long sys_gettimeofday(unsigned long utv, unsigned long utz, unsigned long, unsigned long,
                      unsigned long, unsigned long)
{
	if (utv) {
		struct timeval64 tv;
		do_gettimeofday(&tv);
		if (copy_to_user((void __user *)utv, &tv, sizeof(tv)))
			return -EFAULT;
	}
	if (utz && copy_to_user((void __user *)utz, &sys_tz, sizeof(sys_tz)))
		return -EFAULT;
	return 0;
}

long sys_settimeofday(unsigned long utv, unsigned long utz, unsigned long, unsigned long,
                      unsigned long, unsigned long)
{
	struct timespec64 ts;
	struct kernel_timezone tz;

	if (utv) {
		struct timeval64 tv;
		if (copy_from_user(&tv, (const void __user *)utv, sizeof(tv)))
			return -EFAULT;
		if (tv.tv_sec < 0 || (u64)tv.tv_usec >= (u64)USEC_PER_SEC)
			return -EINVAL;
		ts.tv_sec = tv.tv_sec;
		ts.tv_nsec = tv.tv_usec * NSEC_PER_USEC;
	}
	if (utz && copy_from_user(&tz, (const void __user *)utz, sizeof(tz)))
		return -EFAULT;
	return time_set_common(utv ? &ts : nullptr, utz ? &tz : nullptr);
}

long sys_adjtimex(unsigned long utxc, unsigned long, unsigned long, unsigned long, unsigned long,
                  unsigned long)
{
	struct kernel_timex txc;

	if (copy_from_user(&txc, (const void __user *)utxc, sizeof(txc)))
		return -EFAULT;
	int ret = clock_adjust(&txc);
	return copy_to_user((void __user *)utxc, &txc, sizeof(txc)) ? -EFAULT : ret;
}

}
