// CPU idle states: the per-CPU device, its driver's states and the governor
// that picks one each time a CPU idles.
#pragma once

#include <zorva/types.h>
#include <zorva/compiler.h>

struct cpuidle_device;
struct cpuidle_driver;

__BEGIN_C
// This CPU's device, or none.
struct cpuidle_device *cpuidle_this_cpu_device(void);
struct cpuidle_driver *cpuidle_get_cpu_driver(struct cpuidle_device *dev);
// True when cpuidle cannot be used (no driver or device, disabled, off).
bool cpuidle_driver_absent(struct cpuidle_driver *drv, struct cpuidle_device *dev);
int cpuidle_governor_select(struct cpuidle_driver *drv, struct cpuidle_device *dev);
// Enters a state; the index entered or a negative error. Returns with
// interrupts enabled.
int cpuidle_state_enter(struct cpuidle_driver *drv, struct cpuidle_device *dev, int index);
void cpuidle_governor_reflect(struct cpuidle_device *dev, int index);
int cpuidle_deepest_state(struct cpuidle_driver *drv, struct cpuidle_device *dev);
// A positive index when the suspend-to-idle state was entered and left.
int cpuidle_s2idle_enter(struct cpuidle_driver *drv, struct cpuidle_device *dev);
// Makes this CPU's device use its deepest state (idle injection).
void cpuidle_force_deepest(bool on);
// Whether the device asks for its deepest state; its last residency.
bool cpuidle_use_deepest(struct cpuidle_device *dev);
void cpuidle_set_last_residency(struct cpuidle_device *dev, int us);
// The exit latency (microseconds) of the state a CPU recorded entering.
unsigned int cpuidle_state_exit_latency(const void *state);
__END_C
