// What the timekeeping tests can see of the time code around the
// timekeeper (timekeeping_seams.cpp).
#pragma once

#include <zorva/time64.h>

extern int seam_clock_set_notifies;
extern int seam_clock_set_later;
extern int seam_tick_clock_notifies;
extern bool seam_oneshot_active;
extern struct timespec64 seam_last_sleep;
