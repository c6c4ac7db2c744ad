// Sleeping for a bounded time: on a timer-wheel timer counted in jiffies
// (schedule_timeout and its variants, msleep), or on a high-resolution timer
// counted in nanoseconds (schedule_hrtimeout, usleep_range, nanosleep), with
// the restart of an interrupted relative nanosleep and the copy-out of the
// time that remained.
#include <zorva/delay.h>
#include <zorva/bug.h>
#include <zorva/errno.h>
#include <zorva/freezer.h>
#include <zorva/hrtimer.h>
#include <zorva/jiffies.h>
#include <zorva/printk.h>
#include <zorva/sched.h>
#include <zorva/stacktrace.h>
#include <zorva/time64.h>
#include <zorva/timekeeping.h>
#include <zorva/timer.h>
#include <zorva/uaccess.h>

namespace {

void timeout_wake_task(unsigned long data)
{
	wake_up_process((struct task_struct *)data);
}

// Cancels a sleeper's timer, waiting out a callback that runs now.
void cancel_sleeper(struct hrtimer *timer)
{
	while (hrtimer_try_to_cancel(timer) < 0)
		cpu_relax();
}

// A sleep the freezer need not wait for; the sleeper may freeze when it
// wakes.
void freezable_schedule()
{
	current->flags |= PF_FREEZER_SKIP;
	schedule();
	current->flags &= ~PF_FREEZER_SKIP;
	if (!(current->flags & PF_NOFREEZE) && freezing_slow_path(current))
		__refrigerator(false);
}

__sched long nanosleep_wait(struct hrtimer_wake_record *t, enum hrtimer_mode mode)
{
	hrtimer_init_sleeper(t, current);
	do {
		set_current_state(TASK_INTERRUPTIBLE);
		hrtimer_start_range_ns(&t->timer, hrtimer_get_softexpires(&t->timer),
		                       (u64)(hrtimer_get_expires(&t->timer) - hrtimer_get_softexpires(&t->timer)),
		                       mode);
		if (t->task)
			freezable_schedule();
		cancel_sleeper(&t->timer);
		mode = HRTIMER_MODE_ABS;
	} while (t->task && !signal_pending(current));
	__set_current_state(TASK_RUNNING);

	if (!t->task)
		return 0;
	struct restart_block *restart = &current->restart_block;
	if (restart->nanosleep.type == TT_NONE)
		return -ERESTART_RESTARTBLOCK;
	ktime_t rem = __hrtimer_get_remaining(&t->timer);
	if (rem <= 0)
		return 0;
	struct timespec64 rmt = ktime_to_timespec64(rem);
	return nanosleep_remaining_copyout(restart, &rmt);
}

} // namespace

extern "C" {

long nanosleep_remaining_copyout(struct restart_block *restart, struct timespec64 *ts)
{
	switch (restart->nanosleep.type) {
	case TT_NATIVE:
		if (put_timespec64(ts, restart->nanosleep.rmtp))
			return -EFAULT;
		break;
	default:
		BUG();
	}
	return -ERESTART_RESTARTBLOCK;
}

long hrtimer_sleep_restart(struct restart_block *restart)
{
	struct hrtimer_wake_record t;

	hrtimer_init_on_stack(&t.timer, restart->nanosleep.clockid, HRTIMER_MODE_ABS);
	hrtimer_set_expires(&t.timer, restart->nanosleep.expires);
	long ret = nanosleep_wait(&t, HRTIMER_MODE_ABS);
	destroy_hrtimer_on_stack(&t.timer);
	return ret;
}

__sched long schedule_timeout(long timeout)
{
	struct wheel_timer timer;
	static struct lockdep_class_key key;

	if (timeout == MAX_SCHEDULE_TIMEOUT) {
		schedule();
		return timeout;
	}
	if (timeout < 0) {
		printk(KERN_ERR "schedule_timeout: wrong timeout value %lx\n", (unsigned long)timeout);
		dump_stack();
		current->state = TASK_RUNNING;
		return 0;
	}

	unsigned long expire = (unsigned long)timeout + jiffies;
	init_timer_on_stack_key(&timer, 0, "((&timer))", &key);
	timer.function = timeout_wake_task;
	timer.data = (unsigned long)current;
	mod_timer(&timer, expire);
	schedule();
	del_timer_sync(&timer);
	destroy_timer_on_stack(&timer);

	timeout = (long)(expire - jiffies);
	return timeout < 0 ? 0 : timeout;
}

__sched long schedule_timeout_interruptible(long timeout)
{
	__set_current_state(TASK_INTERRUPTIBLE);
	return schedule_timeout(timeout);
}

__sched long schedule_timeout_killable(long timeout)
{
	__set_current_state(TASK_KILLABLE);
	return schedule_timeout(timeout);
}

__sched long schedule_timeout_uninterruptible(long timeout)
{
	__set_current_state(TASK_UNINTERRUPTIBLE);
	return schedule_timeout(timeout);
}

__sched long schedule_timeout_idle(long timeout)
{
	__set_current_state(TASK_IDLE);
	return schedule_timeout(timeout);
}

__sched void msleep(unsigned int msecs)
{
	unsigned long timeout = __msecs_to_jiffies(msecs) + 1;
	while (timeout)
		timeout = (unsigned long)schedule_timeout_uninterruptible((long)timeout);
}

__sched unsigned long msleep_interruptible(unsigned int msecs)
{
	unsigned long timeout = __msecs_to_jiffies(msecs) + 1;
	while (timeout && !signal_pending(current))
		timeout = (unsigned long)schedule_timeout_interruptible((long)timeout);
	return jiffies_to_msecs(timeout);
}

__sched int schedule_hrtimeout_clock(ktime_t *expires, u64 delta, enum hrtimer_mode mode, int clock_id)
{
	struct hrtimer_wake_record t;

	// No expiry: sleep until woken.
	if (!expires) {
		schedule();
		return -EINTR;
	}
	// A zero time has passed already.
	if (!*expires) {
		__set_current_state(TASK_RUNNING);
		return 0;
	}

	hrtimer_init_on_stack(&t.timer, clock_id, mode);
	hrtimer_set_expires_range_ns(&t.timer, *expires, delta);
	hrtimer_init_sleeper(&t, current);
	hrtimer_start_range_ns(&t.timer, *expires, delta, mode);
	if (t.task)
		schedule();
	cancel_sleeper(&t.timer);
	destroy_hrtimer_on_stack(&t.timer);
	__set_current_state(TASK_RUNNING);
	return !t.task ? 0 : -EINTR;
}

__sched int schedule_hrtimeout_range(ktime_t *expires, u64 delta, enum hrtimer_mode mode)
{
	return schedule_hrtimeout_clock(expires, delta, mode, CLOCK_MONOTONIC);
}

__sched int schedule_hrtimeout(ktime_t *expires, enum hrtimer_mode mode)
{
	return schedule_hrtimeout_range(expires, 0, mode);
}

__sched void usleep_range(unsigned long min, unsigned long max)
{
	ktime_t exp = ktime_get() + (ktime_t)(min * NSEC_PER_USEC);
	u64 delta = (u64)(max - min) * NSEC_PER_USEC;

	// Whatever wakes the task early, it sleeps at least min.
	for (;;) {
		__set_current_state(TASK_UNINTERRUPTIBLE);
		if (!schedule_hrtimeout_range(&exp, delta, HRTIMER_MODE_ABS))
			break;
	}
}

long hrtimer_sleep(const struct timespec64 *rqtp, enum hrtimer_mode mode, int clock_id)
{
	struct hrtimer_wake_record t;
	struct task_struct *task = current;
	u64 slack = task->prio < MAX_RT_PRIO ? 0 : task->timer_slack_ns;

	hrtimer_init_on_stack(&t.timer, clock_id, mode);
	hrtimer_set_expires_range_ns(&t.timer, timespec64_to_ktime(*rqtp), slack);
	long ret = nanosleep_wait(&t, mode);
	if (ret == -ERESTART_RESTARTBLOCK) {
		// An absolute sleep is restarted unchanged.
		if (mode == HRTIMER_MODE_ABS) {
			ret = -ERESTARTNOHAND;
		} else {
			struct restart_block *restart = &task->restart_block;
			restart->fn = hrtimer_sleep_restart;
			restart->nanosleep.clockid = t.timer.base->clockid;
			restart->nanosleep.expires = hrtimer_get_expires(&t.timer);
		}
	}
	destroy_hrtimer_on_stack(&t.timer);
	return ret;
}

long sys_nanosleep(unsigned long urqtp, unsigned long urmtp, unsigned long, unsigned long,
                   unsigned long, unsigned long)
{
	struct timespec64 tu;

	if (get_timespec64(&tu, (const void __user *)urqtp))
		return -EFAULT;
	if (tu.tv_sec < 0 || (u64)tu.tv_nsec >= (u64)NSEC_PER_SEC)
		return -EINVAL;
	struct restart_block *restart = &current->restart_block;
	restart->nanosleep.type = urmtp ? TT_NATIVE : TT_NONE;
	restart->nanosleep.rmtp = (void __user *)urmtp;
	return hrtimer_sleep(&tu, HRTIMER_MODE_REL, CLOCK_MONOTONIC);
}

}
