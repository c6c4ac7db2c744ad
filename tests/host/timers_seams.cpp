// The time code around the timer wheel and the hrtimer queues, as the timer
// tests see it: a monotonic clock the test sets, a tick device that
// records what it is programmed for, the softirq vector, and the scheduler
// and RCU calls of the tick.
#include "timers_seams.h"
#include <zorva/errno.h>
#include <zorva/interrupt.h>
#include <zorva/posix-timers.h>
#include <zorva/rcupdate.h>
#include <zorva/sched.h>
#include <zorva/smp.h>
#include <zorva/cpumask.h>
#include <zorva/timekeeping.h>
#include <zorva/timerfd.h>
#include <zorva/irq_work.h>
#include "../../kernel/time/tick_internal.h"
#include "../../kernel/time/timekeeping_internal.h"

ktime_t seam_now = 1000000000;
ktime_t seam_now_step;
ktime_t seam_offs_real = 500000000000LL;
std::vector<std::pair<ktime_t, int>> seam_programmed;
int seam_program_failures;
unsigned int seam_softirqs_raised;
int seam_oneshot_change;

extern "C" {

bool tick_nohz_active;

ktime_t ktime_get(void) { return seam_now; }
ktime_t ktime_get_with_offset(enum tk_offsets offs)
{
	return seam_now + (offs == TK_OFFS_REAL ? seam_offs_real : 0);
}
ktime_t ktime_get_and_offsets(unsigned int *cwsseq, ktime_t *offs_real, ktime_t *offs_boot,
                              ktime_t *offs_tai)
{
	seam_now += seam_now_step;
	*offs_real = seam_offs_real;
	*offs_boot = 0;
	*offs_tai = seam_offs_real;
	return seam_now;
}

int tick_program_event(ktime_t expires, int force)
{
	seam_programmed.push_back({expires, force});
	if (!force && seam_program_failures > 0) {
		seam_program_failures--;
		return -ETIME;
	}
	return 0;
}
int tick_switch_to_oneshot(void (*handler)(struct clockevent_device *)) { return 0; }
void tick_setup_sched_timer(void) {}
void tick_cancel_sched_timer(int cpu) {}
int tick_check_oneshot_change(int allow_nohz)
{
	int answer = seam_oneshot_change;
	seam_oneshot_change = 0;
	return answer;
}
bool tick_nohz_full_cpu(unsigned int cpu) { return false; }

void softirq_set_handler(unsigned int nr, void (*action)(struct softirq_action *)) {}
void softirq_raise(unsigned int nr) { seam_softirqs_raised |= 1U << nr; }

int on_each_cpu(smp_call_func_t func, void *info, int wait)
{
	func(info);
	return 0;
}
void timerfd_clock_was_set(void) {}

int sched_nohz_timer_target(void) { return (int)smp_processor_id(); }
void sched_wake_nohz_cpu(int cpu) {}
void cputime_tick_sample(struct task_struct *p, int user_tick) {}
void sched_tick(void) {}
void rcu_tick_check(int user) {}
void irq_work_run_from_tick(void) {}
void cpu_timers_run(struct task_struct *task) {}

}
