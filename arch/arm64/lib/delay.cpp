// Busy-wait delays on the architected timer's virtual counter. The delay
// loop's unit is one counter tick, so loops_per_jiffy is the counter
// frequency divided by HZ.
#include <zorva/types.h>
#include <zorva/delay.h>
#include <zorva/jiffies.h>
#include <zorva/arm_arch_timer.h>
#include <asm/sysreg.h>

namespace {

// The timer driver's counter read: ordered by an ISB against the code it
// times, through the erratum workaround when one is in force.
inline u64 delay_counter_read()
{
	return arch_timer_counter_read();
}

// Microseconds to the scaled unit of __const_udelay: 2^32 / 10^6, rounded up.
constexpr unsigned long kUsecToXloops = 0x10c7;
// Nanoseconds likewise: 2^32 / 10^9, rounded up.
constexpr unsigned long kNsecToXloops = 0x5;

} // namespace

extern "C" {

void __delay(unsigned long ticks)
{
	u64 start = delay_counter_read();

	while (delay_counter_read() - start < ticks)
		cpu_relax();
}

void __const_udelay(unsigned long xloops)
{
	__delay((unsigned long)(((u64)xloops * loops_per_jiffy * HZ) >> 32));
}

void __udelay(unsigned long usecs)
{
	__const_udelay(usecs * kUsecToXloops);
}

void __ndelay(unsigned long nsecs)
{
	__const_udelay(nsecs * kNsecToXloops);
}

// A millisecond at a time, so that the scaled products stay far from
// overflowing whatever the count.
void mdelay(unsigned long msecs)
{
	while (msecs--)
		__const_udelay(1000 * kUsecToXloops);
}

}
