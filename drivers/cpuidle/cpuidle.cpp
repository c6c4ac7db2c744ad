// Placeholders for services this file's owner provides once it is built.
// Without a cpuidle driver the idle loop waits with the default idle call.
#include <zorva/pending.h>
#include <zorva/cpuidle.h>
#include <zorva/errno.h>

extern "C" {

struct cpuidle_device *cpuidle_this_cpu_device(void)
{
	TALVEK_PENDING_QUIET();
	return nullptr;
}

struct cpuidle_driver *cpuidle_get_cpu_driver(struct cpuidle_device *dev)
{
	TALVEK_PENDING_QUIET();
	return nullptr;
}

bool cpuidle_driver_absent(struct cpuidle_driver *drv, struct cpuidle_device *dev)
{
	return !drv || !dev;
}

int cpuidle_governor_select(struct cpuidle_driver *drv, struct cpuidle_device *dev)
{
	TALVEK_PENDING();
	return -ENODEV;
}

int cpuidle_state_enter(struct cpuidle_driver *drv, struct cpuidle_device *dev, int index)
{
	TALVEK_PENDING();
	return -ENODEV;
}

void cpuidle_governor_reflect(struct cpuidle_device *dev, int index)
{
	TALVEK_PENDING();
}

int cpuidle_deepest_state(struct cpuidle_driver *drv, struct cpuidle_device *dev)
{
	TALVEK_PENDING();
	return -ENODEV;
}

int cpuidle_s2idle_enter(struct cpuidle_driver *drv, struct cpuidle_device *dev)
{
	TALVEK_PENDING();
	return -ENODEV;
}

void cpuidle_force_deepest(bool on)
{
	TALVEK_PENDING();
}

bool cpuidle_use_deepest(struct cpuidle_device *dev)
{
	TALVEK_PENDING();
	return false;
}

void cpuidle_set_last_residency(struct cpuidle_device *dev, int us)
{
	TALVEK_PENDING();
}

}

// No state is entered until cpuidle drivers exist, so none has a latency.
extern "C" unsigned int cpuidle_state_exit_latency(const void *state)
{
	TALVEK_PENDING();
	return 0;
}
