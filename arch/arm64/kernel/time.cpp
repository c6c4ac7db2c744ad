// The architecture's time set-up: clocks, the timer drivers, the broadcast
// tick, and the delay loop's value from the architected timer's rate.
#include <zorva/start.h>
#include <asm/time.h>
#include <zorva/panic.h>
#include <zorva/config.h>
#include <zorva/clocksource.h>
#include <zorva/arm_arch_timer.h>
#include <zorva/delay.h>

extern "C" void __init arm64_time_setup(void)
{
	of_clk_init(nullptr);
	timer_probe();
	tick_setup_hrtimer_broadcast();
	unsigned long rate = arch_timer_frequency_get();
	if (!rate)
		panic("Unable to initialise architected timer.\n");
	// The delay loop counts timer ticks: one jiffy is rate / HZ of them.
	lpj_from_timer = rate / CONFIG_HZ;
}
