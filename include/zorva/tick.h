// The periodic and the idle (dynamic) tick, and what they offer the
// interrupt entry and the deferred-work code.
#pragma once

#include <zorva/types.h>
#include <zorva/compiler.h>

__BEGIN_C
void tick_boot_setup(void);
// The idle loop: at the top of each pass (the tick may stop) and at its
// end (a stopped tick restarts and the idle period is accounted).
void tick_idle_enter(void);
void tick_idle_exit(void);
// Whether this CPU's wake-up was delegated to the broadcast device and its
// event has already passed (the idle loop then polls).
bool tick_broadcast_expired(void);
// On interrupt entry of an idle CPU: catch jiffies and the idle time up.
void tick_irq_enter_hook(void);
// On interrupt exit of an idle or full-dynticks CPU: decide again whether
// the tick may stay stopped.
void tick_nohz_irq_exit_hook(void);
// Whether this CPU's periodic tick is stopped now.
bool tick_stopped_on_this_cpu(void);
// Whether the CPU runs without the tick while it runs a task.
bool tick_nohz_full_cpu(unsigned int cpu);
// The receiver of the broadcast tick on a CPU whose own timer sleeps.
void tick_broadcast_receive(void);
// CPU hot-plug: a dying CPU hands the timekeeping tick to another, and a
// living CPU takes over the broadcasts a dead one did.
void tick_do_timer_handover(void);
void tick_broadcast_take_over_from_dead_cpu(int cpu);
// The clock-event devices of a dead CPU are released.
void clockevents_release_dead_cpu(int cpu);
__END_C
