// The rest of the time code as the timekeeping tests see it: the hrtimer
// and tick hooks the timekeeper calls, counted so that tests can tell that
// a clock change was announced; the tick's one-shot mode as a test sets it.
#include "timekeeping_seams.h"
#include <zorva/clockchips.h>
#include <zorva/hrtimer.h>
#include <zorva/nmi.h>
#include <zorva/sched.h>
#include "../../kernel/time/tick_internal.h"

int seam_clock_set_notifies;
int seam_clock_set_later;
int seam_tick_clock_notifies;
bool seam_oneshot_active;
struct timespec64 seam_last_sleep;

extern "C" {

void clock_set_notify(void) { seam_clock_set_notifies++; }
void clock_set_notify_later(void) { seam_clock_set_later++; }
void hrtimers_resume(void) {}
void tick_clock_notify(void) { seam_tick_clock_notifies++; }
void tick_sleep_time_account(const struct timespec64 *t) { seam_last_sleep = *t; }
void tick_suspend(void) {}
void tick_resume(void) {}
void clockevents_suspend_all(void) {}
void clockevents_resume_all(void) {}
bool tick_oneshot_mode_active(void) { return seam_oneshot_active; }
void sched_loadavg_update(unsigned long ticks) {}
void touch_softlockup_watchdog(void) {}

}
