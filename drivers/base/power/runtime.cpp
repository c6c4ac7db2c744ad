// Placeholders for services this file's owner provides once it is built.
#include <zorva/pending.h>
#include <zorva/pm_runtime.h>
#include <zorva/errno.h>

extern "C" {

// Nothing powers devices down yet: every device is active.
int __pm_runtime_resume(struct device *dev, int rpmflags)
{
	TALVEK_PENDING();
	return 1;
}

// Without runtime power management there is nothing to idle.
int __pm_runtime_idle(struct device *dev, int rpmflags)
{
	TALVEK_PENDING();
	return -ENOSYS;
}

void pm_runtime_put_noidle(struct device *dev)
{
	TALVEK_PENDING();
}

}
