// The idle loop: what each CPU's idle task runs while nothing else is
// runnable. It lets the tick stop, waits in a low-power state (through the
// cpuidle driver, or with the default wait-for-interrupt, or polling when
// asked to), and goes back to the scheduler once a reschedule is asked for.
// Also idle injection, which forces a CPU idle for a while.
#include "sched.h"
#include <zorva/start.h>
#include <zorva/cpuhotplug.h>
#include <zorva/cpuidle.h>
#include <zorva/vmstat.h>
#include <zorva/rcupdate.h>
#include <zorva/tick.h>
#include <zorva/suspend.h>
#include <zorva/hrtimer.h>
#include <asm/processor.h>
#include <asm/irqflags.h>

extern "C" {
extern char __cpuidle_text_start[], __cpuidle_text_end[];
// While non-zero the idle loop polls instead of entering a low-power state.
int idle_poll_force_count;
}

namespace {

inline bool need_resched_now(void) { return need_resched_of(current); }

// The polling loop: spins until a reschedule is asked for.
__cpuidle int idle_poll(void)
{
	rcu_idle_enter();
	arch_local_irq_enable();
	while (!need_resched_now() && (READ_ONCE(idle_poll_force_count) || tick_broadcast_expired()))
		cpu_relax();
	rcu_idle_leave();
	return 1;
}

// The default wait: for an interrupt, unless a reschedule is already due.
__cpuidle void default_idle_call(void)
{
	if (need_resched_now())
		arch_local_irq_enable();
	else
		arm64_cpu_idle();
}

// Enters a state; a reschedule that came in meanwhile refuses the entry.
int enter_state(struct cpuidle_driver *drv, struct cpuidle_device *dev, int index)
{
	if (need_resched_now()) {
		cpuidle_set_last_residency(dev, 0);
		arch_local_irq_enable();
		return -EBUSY;
	}
	return cpuidle_state_enter(drv, dev, index);
}

// Interrupts disabled on entry, enabled on return.
void cpuidle_step(void)
{
	struct cpuidle_device *dev = cpuidle_this_cpu_device();
	struct cpuidle_driver *drv = cpuidle_get_cpu_driver(dev);

	if (need_resched_now()) {
		arch_local_irq_enable();
		return;
	}
	rcu_idle_enter();
	if (cpuidle_driver_absent(drv, dev)) {
		default_idle_call();
	} else if (READ_ONCE(suspend_idle_state) == SUSPEND_IDLE_ENTERING &&
	           cpuidle_s2idle_enter(drv, dev) > 0) {
		arch_local_irq_enable();
	} else if (READ_ONCE(suspend_idle_state) == SUSPEND_IDLE_ENTERING || cpuidle_use_deepest(dev)) {
		enter_state(drv, dev, cpuidle_deepest_state(drv, dev));
	} else {
		int index = cpuidle_governor_select(drv, dev);
		int entered = enter_state(drv, dev, index);
		cpuidle_governor_reflect(dev, entered);
	}
	if (WARN_ON_ONCE(arch_irqs_disabled()))
		arch_local_irq_enable();
	rcu_idle_leave();
}

// One pass: idle until a reschedule is asked for, then switch.
void do_idle(void)
{
	int cpu = (int)smp_processor_id();

	vmstat_idle_flush();
	tick_idle_enter();
	while (!need_resched_now()) {
		__atomic_thread_fence(__ATOMIC_ACQUIRE);
		if (!cpu_online((unsigned int)cpu)) {
			cpuhp_ap_report_dead();
			arm64_cpu_idle_dead();
		}
		arch_local_irq_disable();
		if (READ_ONCE(idle_poll_force_count) || tick_broadcast_expired())
			idle_poll();
		else
			cpuidle_step();
	}
	tick_idle_exit();
	__atomic_thread_fence(__ATOMIC_SEQ_CST);
	sched_wake_list_drain();
	sched_idle_switch();
}

// Idle injection's timer, on the injecting thread's stack.
struct injection_timer {
	struct hrtimer timer;
	int expired;
};

// The injection is over: the thread running the idle loop leaves it.
enum hrtimer_restart injection_timer_fn(struct hrtimer *timer)
{
	auto *it = container_of(timer, struct injection_timer, timer);

	WRITE_ONCE(it->expired, 1);
	set_tsk_thread_flag(current, TIF_NEED_RESCHED);
	return HRTIMER_NORESTART;
}

} // namespace

extern "C" {

// Forces this CPU idle for `duration_ms`: the calling thread (a real-time
// kernel thread bound to the CPU) runs the idle loop itself, in the deepest
// state cpuidle has, until its timer fires.
void play_idle(unsigned long duration_ms)
{
	struct injection_timer it;

	WARN_ON_ONCE(current->policy != SCHED_FIFO);
	WARN_ON_ONCE(current->nr_cpus_allowed != 1);
	WARN_ON_ONCE(!(current->flags & TF_KTHREAD));
	WARN_ON_ONCE(!(current->flags & TF_NO_SETAFFINITY));
	WARN_ON_ONCE(!duration_ms);

	preempt_disable();
	current->flags |= TF_IDLE;
	cpuidle_force_deepest(true);

	it.expired = 0;
	hrtimer_init_on_stack(&it.timer, CLOCK_MONOTONIC, HRTIMER_MODE_REL);
	it.timer.function = injection_timer_fn;
	hrtimer_start(&it.timer, ns_to_ktime((u64)duration_ms * NSEC_PER_MSEC), HRTIMER_MODE_REL_PINNED);
	while (!READ_ONCE(it.expired))
		do_idle();

	cpuidle_force_deepest(false);
	current->flags &= ~TF_IDLE;
	destroy_hrtimer_on_stack(&it.timer);
	preempt_enable();
}

__noreturn void idle_thread_loop(int state)
{
	cpuhp_ap_reached_idle(state);
	for (;;)
		do_idle();
}

void idle_poll_force_set(bool enable)
{
	if (enable)
		idle_poll_force_count++;
	else
		idle_poll_force_count--;
	WARN_ON_ONCE(idle_poll_force_count < 0);
}

void idle_rq_note_cpuidle_state(void *idle_state) { this_rq()->idle_state = idle_state; }

bool idle_text_contains(unsigned long pc)
{
	return pc >= (unsigned long)__cpuidle_text_start && pc < (unsigned long)__cpuidle_text_end;
}

}
