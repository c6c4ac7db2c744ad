// The tick counter (100 ticks per second) and conversions to it.
#pragma once

#include <zorva/types.h>
#include <zorva/compiler.h>
#include <zorva/config.h>

#define HZ CONFIG_HZ

// Wrap-safe comparisons of tick counts.
#define time_after(a, b) ((long)((b) - (a)) < 0)
#define time_before(a, b) time_after(b, a)
#define time_after_eq(a, b) ((long)((a) - (b)) >= 0)
#define time_before_eq(a, b) time_after_eq(b, a)

__BEGIN_C
extern volatile unsigned long jiffies;
unsigned long __msecs_to_jiffies(const unsigned int m);
__END_C

static inline unsigned long msecs_to_jiffies(const unsigned int m) { return __msecs_to_jiffies(m); }
