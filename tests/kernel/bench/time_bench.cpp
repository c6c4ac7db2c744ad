// Instructions of the time paths: one tick with nothing to do (the timer
// interrupt from the controller's acknowledge through the tick's work, the
// jiffies and timekeeping update included, back to the end of interrupt),
// a ktime_get and a jiffies read, with the counter as clock source and the
// CPU in high-resolution mode, as after the boot's clock-source initcall.
// Interrupts stay masked: each tick is taken by calling the root interrupt
// handler once the timer's condition is met, so that no other interrupt
// falls into a window.
#include "../ktest.h"
#include "bench.h"
#include <zorva/jiffies.h>
#include <zorva/timekeeping.h>
#include <asm/arch_timer.h>
#include <asm/irq.h>
#include <asm/irqflags.h>
#include <asm/ptrace.h>
#include <asm/sysreg.h>
#include "../../../kernel/time/timekeeping_internal.h"

namespace {

constexpr int kTicks = 20;
constexpr int kReads = 100;

bool fires(u32 ctrl)
{
	return (ctrl & (ARCH_TIMER_CTRL_ENABLE | ARCH_TIMER_CTRL_IT_MASK | ARCH_TIMER_CTRL_IT_STAT)) ==
	       (ARCH_TIMER_CTRL_ENABLE | ARCH_TIMER_CTRL_IT_STAT);
}

// Waits (at most 100 ms of counter time) until the CPU's timer asks for
// its interrupt.
bool wait_for_tick()
{
	u64 end = arch_counter_read_cntvct() + arch_timer_cntfrq() / 10;
	while (arch_counter_read_cntvct() < end)
		if (fires(arch_timer_virt_read(ARCH_TIMER_REG_CTRL)) ||
		    fires(arch_timer_phys_read(ARCH_TIMER_REG_CTRL)))
			return true;
	return false;
}

// The counter becomes the clock source; the next ticks switch the CPU to
// high-resolution mode.
void counter_clock()
{
	static bool done;
	if (done)
		return;
	done = true;
	// The switch waits for the other CPUs to stop: a thread makes it.
	ktest_run_in_thread([](void *) { return clocksource_done_booting(); }, nullptr);
	unsigned long j0 = jiffies;
	while (jiffies - j0 < 3)
		wfi();
}

// kTicks windows, one per tick, after one tick that warms the path up.
void tick_with_nothing_to_do(struct ktest *t)
{
	static struct pt_regs regs;
	regs.pstate = PSR_MODE_EL1h;
	counter_clock();
	KT_EXPECT(t, timekeeping_hres_capable());
	unsigned long j0 = jiffies;
	bool all = true;

	unsigned long flags = arch_local_irq_save();
	for (int i = 0; i <= kTicks && all; i++) {
		all = wait_for_tick();
		if (i)
			BENCH_WINDOW_START();
		arch_irq_handler(&regs);
		if (i)
			BENCH_WINDOW_STOP();
	}
	arch_local_irq_restore(flags);
	KT_EXPECT(t, all);
	KT_EXPECT(t, jiffies - j0 >= (unsigned long)kTicks);
}

volatile u64 sink;

// Three windows of kReads reads: ktime_get, the bare loop, jiffies.
void clock_reads(struct ktest *t)
{
	counter_clock();
	unsigned long flags = arch_local_irq_save();
	sink = (u64)ktime_get();
	BENCH_WINDOW_START();
	for (int i = 0; i < kReads; i++)
		sink = (u64)ktime_get();
	BENCH_WINDOW_STOP();
	BENCH_WINDOW_START();
	for (int i = 0; i < kReads; i++)
		sink = 0;
	BENCH_WINDOW_STOP();
	BENCH_WINDOW_START();
	for (int i = 0; i < kReads; i++)
		sink = jiffies;
	BENCH_WINDOW_STOP();
	arch_local_irq_restore(flags);
	KT_EXPECT(t, sink != 0);
}

} // namespace

KTEST_SUITE(bench_time, "bench.time",
	KTEST_CASE(tick_with_nothing_to_do),
	KTEST_CASE(clock_reads));
