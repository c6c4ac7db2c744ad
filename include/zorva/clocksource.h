// Clock sources and timer drivers the architecture's time set-up calls.
#pragma once
#include <zorva/compiler.h>

struct dt_node;

__BEGIN_C
// Registers the clock providers the device tree describes (null: all).
void of_clk_init(const void *matches);
// Probes every timer driver that matches a device-tree node.
void timer_probe(void);
// The high-resolution broadcast tick for CPUs whose timer stops when idle.
void tick_setup_hrtimer_broadcast(void);
// The architected timer's frequency in Hz, 0 when it is unusable.
unsigned long arch_timer_get_rate(void);
// Loops per jiffy from the timer's frequency, for the delay calibration.
extern unsigned long lpj_from_timer;
__END_C
