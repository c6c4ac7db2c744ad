// A high-resolution timer whose function runs in a tasklet (softirq
// context) instead of in the timer interrupt.
#pragma once

#include <zorva/interrupt.h>
#include <zorva/hrtimer.h>

struct tasklet_hrtimer {
	struct hrtimer timer;
	struct tasklet tasklet;
	enum hrtimer_restart (*function)(struct hrtimer *timer);
};

__BEGIN_C
void tasklet_hrtimer_init(struct tasklet_hrtimer *tt, enum hrtimer_restart (*function)(struct hrtimer *),
                          int which_clock, enum hrtimer_mode mode);
__END_C

static inline void tasklet_hrtimer_start(struct tasklet_hrtimer *tt, ktime_t time, enum hrtimer_mode mode)
{
	hrtimer_start(&tt->timer, time, mode);
}

static inline void tasklet_hrtimer_cancel(struct tasklet_hrtimer *tt)
{
	hrtimer_cancel(&tt->timer);
	tasklet_kill(&tt->tasklet);
}
