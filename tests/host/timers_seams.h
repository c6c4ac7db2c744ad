// What the timer tests control and see of the time code around the timer
// wheel and the hrtimer queues (timers_seams.cpp): a fake monotonic clock,
// the tick device's programming, the softirqs raised.
#pragma once

#include <vector>
#include <zorva/ktime.h>

extern ktime_t seam_now;
// Added to seam_now on every offset refresh (an expiry loop that takes
// time).
extern ktime_t seam_now_step;
extern ktime_t seam_offs_real;
// tick_program_event calls: (expiry, force); non-forced calls fail with
// -ETIME this many more times.
extern std::vector<std::pair<ktime_t, int>> seam_programmed;
extern int seam_program_failures;
extern unsigned int seam_softirqs_raised;
// What tick_check_oneshot_change answers (then it answers 0 again).
extern int seam_oneshot_change;
