// Placeholders for services this file's owner provides once it is built.
#include <zorva/pending.h>
#include <zorva/errno.h>
#include <zorva/cpu_pm.h>

// Nothing sends CPU power-management events yet: a listener is not kept.
extern "C" int cpu_pm_register_notifier(struct notifier_entry *nb)
{
	TALVEK_PENDING();
	return -ENOSYS;
}

extern "C" int cpu_pm_unregister_notifier(struct notifier_entry *nb)
{
	TALVEK_PENDING();
	return -ENOENT;
}
