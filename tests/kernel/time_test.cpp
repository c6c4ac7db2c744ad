// Time on the machine, run with QEMU's instruction counting so that virtual
// time is exact: jiffies advance at HZ from the architected timer's periodic
// tick; the counter becomes the clock source and the CPU switches to
// high-resolution mode; hrtimers fire at their expiry and never before;
// wheel timers at their level's granularity; the tick stops while the CPU
// idles and restarts; and the time system calls work from EL0.
#include "ktest.h"
#include <zorva/rcupdate.h>
#include "log_capture.h"
#include "user_mode.h"
#include "sched_fixture.h"
#include "../../drivers/clocksource/timer-of.h"
#include <zorva/of.h>
#include <asm/io.h>
#include <zorva/arm_arch_timer.h>
#include <zorva/clockchips.h>
#include <zorva/errno.h>
#include <zorva/hrtimer.h>
#include <zorva/irqdesc.h>
#include <zorva/jiffies.h>
#include <zorva/sched.h>
#include <zorva/tick.h>
#include <zorva/time64.h>
#include <zorva/timekeeping.h>
#include <zorva/timer.h>
#include <zorva/unistd.h>
#include <asm/sysreg.h>
#include "../../kernel/time/tick_internal.h"
#include "../../kernel/time/timekeeping_internal.h"

namespace {

u64 counter() { return arch_timer_counter_read(); }

u64 counter_ns(u64 cycles) { return cycles * NSEC_PER_SEC / arch_timer_frequency_get(); }

// Lets interrupts in until cond() holds.
// As the idle loop does, the runner gives the CPU to a thread that was
// woken meanwhile (RCU's grace-period thread, ksoftirqd) before it waits.
template <typename Cond> void idle_until(Cond cond)
{
	while (!cond()) {
		if (need_resched())
			schedule_preempt_off();
		else
			wfi();
	}
}

unsigned int timer_interrupts()
{
	struct clockevent_device *dev = tick_device_of(0)->evtdev;
	return irq_cpu_count((unsigned int)dev->irq, 0);
}

// Waits for `ticks` jiffies and checks that the counter saw that much time
// pass (the start lies somewhere within the first tick).
void expect_jiffies_at_hz(struct ktest *t, unsigned long ticks)
{
	unsigned long j0 = jiffies;
	u64 c0 = counter();
	unsigned int irqs0 = timer_interrupts();
	idle_until([&] { return jiffies - j0 >= ticks; });
	u64 ns = counter_ns(counter() - c0);
	KT_EXPECT_EQ(t, jiffies - j0, ticks);
	KT_EXPECT(t, ns > (ticks - 1) * TICK_NSEC);
	KT_EXPECT(t, ns <= ticks * TICK_NSEC + 200000);
	KT_EXPECT(t, timer_interrupts() - irqs0 >= ticks);
}

void periodic_tick_advances_jiffies(struct ktest *t)
{
	struct clockevent_device *dev = tick_device_of(0)->evtdev;
	KT_EXPECT(t, dev != nullptr);
	if (!dev)
		return;
	KT_EXPECT_STREQ(t, dev->name, "arch_sys_timer");
	KT_EXPECT_EQ(t, tick_do_timer_cpu, 0);
	expect_jiffies_at_hz(t, 20);
}

int done_booting(void *) { return clocksource_done_booting(); }

void counter_becomes_the_clock_source(struct ktest *t)
{
	// The switch waits for the other CPUs to stop: a thread makes it.
	ktest_log::start();
	KT_EXPECT_EQ(t, ktest_run_in_thread(done_booting, nullptr), 0);
	ktest_log::stop();
	KT_EXPECT(t, ktest_log::contains("clocksource: Switched to clocksource arch_sys_counter\n"));
	KT_EXPECT(t, timekeeping_hres_capable());

	// The next tick notices the new clock source and switches the CPU to
	// high-resolution mode with an hrtimer for the tick.
	unsigned long j0 = jiffies;
	idle_until([&] { return jiffies - j0 >= 3; });
	struct hrtimer_cpu_record *base = hrtimer_cpu_of(0);
	KT_EXPECT(t, base->hres_active);
	KT_EXPECT_EQ(t, hrtimer_resolution, 1);
	KT_EXPECT_EQ(t, tick_sched_of(0)->nohz_mode, NOHZ_MODE_HIGHRES);
	KT_EXPECT_EQ(t, tick_device_of(0)->mode, TICKDEV_MODE_ONESHOT);

	// The clock reads the counter.
	ktime_t m0 = ktime_get();
	u64 c0 = counter();
	idle_until([&] { return counter() - c0 > arch_timer_frequency_get() / 50; });
	ktime_t m1 = ktime_get();
	u64 cycles = counter() - c0;
	s64 diff = (s64)(m1 - m0) - (s64)counter_ns(cycles);
	KT_EXPECT(t, diff > -100000 && diff < 100000);
	expect_jiffies_at_hz(t, 20);
}

struct fired_record {
	struct hrtimer timer;
	ktime_t fired_at;
};

enum hrtimer_restart note_fired(struct hrtimer *timer)
{
	auto *rec = container_of(timer, struct fired_record, timer);
	rec->fired_at = ktime_get();
	return HRTIMER_NORESTART;
}

void hrtimers_fire_at_their_expiry(struct ktest *t)
{
	static const s64 delays_us[] = {300, 1000, 2500, 7000, 33000};
	struct fired_record rec[5];
	ktime_t now = ktime_get();
	for (int i = 0; i < 5; i++) {
		hrtimer_init(&rec[i].timer, CLOCK_MONOTONIC, HRTIMER_MODE_ABS);
		rec[i].timer.function = note_fired;
		rec[i].fired_at = 0;
		hrtimer_start(&rec[i].timer, now + delays_us[i] * 1000, HRTIMER_MODE_ABS);
	}
	idle_until([&] { return rec[4].fired_at != 0; });
	for (int i = 0; i < 5; i++) {
		ktime_t expiry = now + delays_us[i] * 1000;
		KT_EXPECT(t, rec[i].fired_at >= expiry);
		KT_EXPECT(t, rec[i].fired_at - expiry < 200000);
		KT_EXPECT(t, !hrtimer_active(&rec[i].timer));
	}
	// A relative timer with slack runs between its soft and hard expiry.
	struct fired_record slack;
	hrtimer_init(&slack.timer, CLOCK_MONOTONIC, HRTIMER_MODE_REL);
	slack.timer.function = note_fired;
	slack.fired_at = 0;
	now = ktime_get();
	hrtimer_start_range_ns(&slack.timer, 4000000, 1000000, HRTIMER_MODE_REL);
	idle_until([&] { return slack.fired_at != 0; });
	KT_EXPECT(t, slack.fired_at >= now + 4000000);
	KT_EXPECT(t, slack.fired_at < now + 5000000 + 200000);
}

unsigned long wheel_fired_at[2];

void note_wheel(unsigned long i)
{
	wheel_fired_at[i] = jiffies;
}

void wheel_timers_fire_at_their_granularity(struct ktest *t)
{
	struct wheel_timer timers[2];
	unsigned long delays[2] = {5, 100};
	unsigned long j0 = jiffies;
	for (unsigned long i = 0; i < 2; i++) {
		setup_timer(&timers[i], note_wheel, i);
		wheel_fired_at[i] = 0;
		mod_timer(&timers[i], j0 + delays[i]);
	}
	idle_until([&] { return wheel_fired_at[1] != 0; });
	// Level 0 fires at its jiffy; level 1 at the next multiple of 8.
	KT_EXPECT(t, wheel_fired_at[0] - j0 >= 5 && wheel_fired_at[0] - j0 <= 6);
	KT_EXPECT(t, wheel_fired_at[1] - j0 >= 100);
	KT_EXPECT(t, wheel_fired_at[1] - (j0 + 100) <= 8);
	KT_EXPECT_EQ(t, del_timer_sync(&timers[1]), 0);
}

void tickless_idle_stops_and_restarts_the_tick(struct ktest *t)
{
	struct tick_sched *ts = tick_sched_of(0);
	struct fired_record wake;
	hrtimer_init(&wake.timer, CLOCK_MONOTONIC, HRTIMER_MODE_REL);
	wake.timer.function = note_fired;
	wake.fired_at = 0;

	// RCU callbacks queued during the boot keep the tick until they ran:
	// the runner lets the grace-period threads and the RCU softirq finish
	// them first.
	u64 rcu_next;
	unsigned long rcu_deadline = jiffies + 10 * HZ;
	while (rcu_cpu_needs_tick(0, &rcu_next) && time_before(jiffies, rcu_deadline))
		schedule_preempt_off();
	KT_EXPECT(t, !rcu_cpu_needs_tick(0, &rcu_next));

	// This task (the runner, the boot CPU's idle task) plays the idle loop;
	// as the idle loop, it first lets runnable kernel threads (a kworker
	// woken by the counter refresh, say) have the CPU.
	for (int i = 0; i < 100 && sched_count_running(); i++)
		schedule_preempt_off();
	u32 was_idle = current->flags & TF_IDLE;
	current->flags |= TF_IDLE;
	unsigned long idle_sleeps = ts->idle_sleeps;
	unsigned long j0 = jiffies;
	hrtimer_start(&wake.timer, 300 * NSEC_PER_MSEC, HRTIMER_MODE_REL);
	tick_idle_enter();
	KT_EXPECT(t, ts->tick_stopped);
	KT_EXPECT_EQ(t, ts->idle_sleeps, idle_sleeps + 1);
	unsigned int irqs0 = timer_interrupts();
	idle_until([&] { return wake.fired_at != 0; });
	// Woken once, by the hrtimer, not by 30 ticks.
	KT_EXPECT(t, timer_interrupts() - irqs0 <= 2);
	KT_EXPECT(t, ts->tick_stopped);
	tick_idle_exit();
	current->flags = (current->flags & ~TF_IDLE) | was_idle;

	KT_EXPECT(t, !ts->tick_stopped);
	// Jiffies caught up with the time slept.
	KT_EXPECT(t, jiffies - j0 >= 29 && jiffies - j0 <= 31);
	expect_jiffies_at_hz(t, 10);
}

// nanosleep of 20 ms and gettimeofday from EL0: the time passed and the
// clock's values.
USER_PROGRAM(prog_time);
asm(R"(
	.section .rodata
	.p2align 2
	.globl	prog_time_start, prog_time_end
prog_time_start:
	sub	sp, sp, #64
	mov	x0, sp			// request {0, 20 ms}
	str	xzr, [x0]
	movz	x1, #0x2d00
	movk	x1, #0x131, lsl #16
	str	x1, [x0, #8]
	add	x1, sp, #16		// remaining
	mov	x8, #101
	svc	#0
	mov	x19, x0
	add	x0, sp, #32		// time value
	mov	x1, xzr
	mov	x8, #169
	svc	#0
	mov	x20, x0
	ldr	x21, [sp, #32]
	ldr	x22, [sp, #40]
	mov	x0, sp			// an invalid request
	movz	x1, #0xca00
	movk	x1, #0x3b9a, lsl #16
	str	x1, [x0, #8]
	mov	x1, xzr
	mov	x8, #101
	svc	#0
	mov	x3, x0
	mov	x0, x19
	mov	x1, x20
	mov	x2, x21
	mov	x4, x22
	mov	x8, #93
	svc	#0
prog_time_end:
	.text
)");

struct el0_run {
	struct user_result res;
	struct timespec64 before;
	u64 slept_ns;
	bool ran;
};

// The program sleeps: it runs in a thread, not in the runner (the boot
// CPU's idle task).
int el0_thread(void *arg)
{
	auto *run = static_cast<struct el0_run *>(arg);
	getnstimeofday64(&run->before);
	u64 c0 = counter();
	run->ran = user_mode_run(prog_time_start, USER_PROGRAM_LEN(prog_time), &run->res);
	run->slept_ns = counter_ns(counter() - c0);
	return 0;
}

void time_calls_from_el0(struct ktest *t)
{
	struct el0_run run = {};
	void *args[] = {&run};
	KT_EXPECT_EQ(t, user_mode_map(), 0);
	KT_EXPECT_EQ(t, ktest_run_threads("el0-time", el0_thread, args, 1), 1);
	user_mode_unmap();
	KT_EXPECT(t, run.ran);
	KT_EXPECT_EQ(t, (long)run.res.arg[0], 0);       // nanosleep
	KT_EXPECT(t, run.slept_ns >= 20 * NSEC_PER_MSEC);
	KT_EXPECT_EQ(t, (long)run.res.arg[1], 0);       // gettimeofday
	KT_EXPECT(t, (s64)run.res.arg[2] >= run.before.tv_sec);
	KT_EXPECT(t, run.res.arg[4] < USEC_PER_SEC);
	KT_EXPECT_EQ(t, (long)run.res.arg[3], -EINVAL); // 10^9 ns
}

int dt_timer_irqs;
irqreturn_t dt_timer_irq(int, void *)
{
	dt_timer_irqs++;
	return IRQ_RET_HANDLED;
}

// The generic device-tree timer set-up on a device no driver takes (the
// last virtio-mmio slot): registers, interrupt and name come from the
// node, and a clock that cannot be had gives everything back.
void dt_timer_setup_and_release(struct ktest *t)
{
	struct dt_node *np = nullptr, *last = nullptr;
	while ((np = of_find_compatible_node(np, nullptr, "virtio,mmio"))) {
		of_node_put(last);
		last = of_node_get(np);
	}
	KT_EXPECT(t, last != nullptr);
	if (!last)
		return;

	struct timer_dt to = {};
	to.flags = TIMER_DT_BASE | TIMER_DT_IRQ;
	to.irq.handler = dt_timer_irq;
	KT_EXPECT_EQ(t, timer_dt_setup(last, &to), 0);
	KT_EXPECT(t, to.base.base != nullptr);
	// A virtio-mmio window starts with its magic value, "virt".
	KT_EXPECT_EQ(t, readl(to.base.base), 0x74726976U);
	KT_EXPECT(t, to.irq.irq > 0);
	KT_EXPECT_EQ(t, to.clkevt.irq, to.irq.irq);
	KT_EXPECT(t, irq_desc_has_action(irq_to_desc((unsigned int)to.irq.irq)));
	KT_EXPECT(t, to.clkevt.name == last->full_name);
	timer_dt_cleanup(&to);
	KT_EXPECT(t, !irq_desc_has_action(irq_to_desc((unsigned int)to.irq.irq)));

	struct timer_dt failing = {};
	failing.flags = TIMER_DT_BASE | TIMER_DT_CLOCK | TIMER_DT_IRQ;
	failing.irq.handler = dt_timer_irq;
	ktest_log::start();
	KT_EXPECT(t, timer_dt_setup(last, &failing) < 0);
	ktest_log::stop();
	KT_EXPECT(t, ktest_log::contains("Failed to get clock for "));
	KT_EXPECT(t, failing.base.base == nullptr);
	KT_EXPECT(t, !irq_desc_has_action(irq_to_desc((unsigned int)to.irq.irq)));
	of_node_put(last);
}

} // namespace

KTEST_SUITE(time, "time", KTEST_CASE(periodic_tick_advances_jiffies),
            KTEST_CASE(counter_becomes_the_clock_source), KTEST_CASE(hrtimers_fire_at_their_expiry),
            KTEST_CASE(wheel_timers_fire_at_their_granularity),
            KTEST_CASE(tickless_idle_stops_and_restarts_the_tick), KTEST_CASE(time_calls_from_el0),
            KTEST_CASE(dt_timer_setup_and_release));
