// Placeholders for services this file's owner provides once it is built.
#include <zorva/pending.h>
#include <zorva/jiffies.h>
#include <zorva/start.h>
#include <zorva/sched.h>
#include <zorva/timer.h>
#include <zorva/delay.h>

extern "C" {

void timer_wheel_setup(void)
{
	TALVEK_PENDING();
}

// Without the timer wheel no task can sleep: the wait is spent busy.
void msleep(unsigned int msecs)
{
	TALVEK_PENDING();
	mdelay(msecs);
}

// A sleep without a time-out needs no timer. Until the timer wheel exists
// no time-out expires: a timed sleep ends only when someone wakes the task
// (as an early wake-up, with nothing of the time-out used up). Ending it at
// once instead would leave sleepers that wait out their time-out in a loop
// spinning on the CPU for good.
long schedule_timeout(long timeout)
{
	if (timeout != MAX_SCHEDULE_TIMEOUT)
		TALVEK_PENDING();
	schedule();
	return timeout;
}

// The tick counter; the tick advances it.
volatile unsigned long jiffies;

void init_timer_key(struct wheel_timer *timer, unsigned int flags, const char *name,
                    struct lockdep_class_key *key)
{
	TALVEK_PENDING();
	timer->entry.pprev = nullptr;
	timer->flags = flags;
	timer->lockdep_map.name = name;
	timer->lockdep_map.key = key;
}

// Until the wheel runs, an armed timer never fires.
int mod_timer(struct wheel_timer *timer, unsigned long expires)
{
	TALVEK_PENDING();
	timer->expires = expires;
	return 0;
}

// Until the timer wheel's rounding exists the delay is kept as asked.
unsigned long round_jiffies_relative(unsigned long j)
{
	TALVEK_PENDING();
	return j;
}

int del_timer_sync(struct wheel_timer *timer)
{
	TALVEK_PENDING();
	return 0;
}

void init_timer_on_stack_key(struct wheel_timer *timer, unsigned int flags, const char *name,
                             struct lockdep_class_key *key)
{
	init_timer_key(timer, flags, name, key);
}

void destroy_timer_on_stack(struct wheel_timer *timer)
{
	TALVEK_PENDING();
}

// Until the wheel runs, an added timer never fires and is never pending.
void add_timer(struct wheel_timer *timer)
{
	TALVEK_PENDING();
}

void add_timer_on(struct wheel_timer *timer, int cpu)
{
	TALVEK_PENDING();
}

int del_timer(struct wheel_timer *timer)
{
	TALVEK_PENDING();
	return 0;
}

}
