// Placeholders for services this file's owner provides once it is built.
// Until CPUs enter low-power states through it, no event is ever sent.
#include <zorva/pending.h>
#include <zorva/cpu_pm.h>

extern "C" {

int cpu_pm_register_notifier(struct notifier_entry *nb)
{
	TALVEK_PENDING();
	return 0;
}

int cpu_pm_unregister_notifier(struct notifier_entry *nb)
{
	TALVEK_PENDING();
	return 0;
}

}
