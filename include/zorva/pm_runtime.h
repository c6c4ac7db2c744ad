// Runtime power management of devices: references that keep a device
// powered while it is in use.
#pragma once

#include <zorva/types.h>
#include <zorva/compiler.h>

struct device;

// Flags of the runtime calls.
#define RPM_ASYNC 0x01
#define RPM_NOWAIT 0x02
#define RPM_GET_PUT 0x04

__BEGIN_C
// Resumes the device (with RPM_GET_PUT after taking a usage reference);
// 1 when it was already active, 0 when resumed, or a negative error.
int __pm_runtime_resume(struct device *dev, int rpmflags);
// Drops a usage reference (RPM_GET_PUT) and idles the device when unused.
int __pm_runtime_idle(struct device *dev, int rpmflags);
// Drops a usage reference without idling the device (never below 0).
void pm_runtime_put_noidle(struct device *dev);
__END_C

static inline int pm_runtime_get_sync(struct device *dev) { return __pm_runtime_resume(dev, RPM_GET_PUT); }
static inline int pm_runtime_put(struct device *dev) { return __pm_runtime_idle(dev, RPM_GET_PUT | RPM_ASYNC); }
