// Delay-loop calibration: the loops per jiffy of the busy-wait delays, found
// once per CPU. On this architecture the delay loop counts architected-timer
// ticks, so the timer's frequency normally gives the value directly; a
// preset ("lpj=") wins, and only without either is the loop measured
// against the tick.
#include <zorva/delay.h>
#include <zorva/config.h>
#include <zorva/cpumask.h>
#include <zorva/init.h>
#include <zorva/jiffies.h>
#include <zorva/percpu.h>
#include <zorva/printk.h>
#include <zorva/start.h>
#include <zorva/delay.h>
#include <zorva/clocksource.h>

extern "C" {

unsigned long lpj_preset;
unsigned long lpj_from_timer;
// The calibration's starting value until it has run.
unsigned long loops_per_jiffy = 1UL << 12;

}

namespace {

// Bits of precision of the measurement.
constexpr int kLpsPrecision = 8;

// The value found for each CPU, 0 until calibrated.
DEFINE_PER_CPU(unsigned long, cpu_lpj);
bool printed;

unsigned long wait_for_tick_edge()
{
	unsigned long ticks = jiffies;
	while (ticks == jiffies)
		;
	return jiffies;
}

// Grows the delay in bands until a tick passes during it, then refines
// the value a bit at a time against the tick.
unsigned long delay_converge()
{
	unsigned long lpj = 1UL << 12;
	unsigned long trials = 0, band = 0, trial_in_band = 0;

	unsigned long ticks = wait_for_tick_edge();
	do {
		if (++trial_in_band == (1UL << band)) {
			band++;
			trial_in_band = 0;
		}
		__delay(lpj * band);
		trials += band;
	} while (ticks == jiffies);
	// Step back to an underestimate.
	trials -= band;
	unsigned long loopadd_base = lpj * band;
	unsigned long lpj_base = lpj * trials;

	for (;;) {
		lpj = lpj_base;
		unsigned long loopadd = loopadd_base;
		unsigned long chop_limit = lpj >> kLpsPrecision;
		while (loopadd > chop_limit) {
			lpj += loopadd;
			ticks = wait_for_tick_edge();
			__delay(lpj);
			if (jiffies != ticks)
				lpj -= loopadd;
			loopadd >>= 1;
		}
		// Every step was kept: the start was far too low.
		if (lpj + loopadd * 2 != lpj_base + loopadd_base * 2)
			return lpj;
		lpj_base = lpj;
		loopadd_base <<= 2;
	}
}

} // namespace

extern "C" void calibrate_delay_loop(void)
{
	unsigned long lpj;

	if (__this_cpu_read(cpu_lpj)) {
		lpj = __this_cpu_read(cpu_lpj);
		if (!printed)
			printk(KERN_INFO "Calibrating delay loop (skipped) already calibrated this CPU");
	} else if (lpj_preset) {
		lpj = lpj_preset;
		if (!printed)
			printk(KERN_INFO "Calibrating delay loop (skipped) preset value.. ");
	} else if (!printed && lpj_from_timer) {
		lpj = lpj_from_timer;
		printk(KERN_INFO "Calibrating delay loop (skipped), value calculated using timer frequency.. ");
	} else {
		// This architecture knows no value beforehand: measure.
		if (!printed)
			printk(KERN_INFO "Calibrating delay loop... ");
		lpj = delay_converge();
	}
	__this_cpu_write(cpu_lpj, lpj);
	if (!printed)
		printk(KERN_CONT "%lu.%02lu BogoMIPS (lpj=%lu)\n", lpj / (500000 / HZ),
		       (lpj / (5000 / HZ)) % 100, lpj);
	loops_per_jiffy = lpj;
	printed = true;
}
