// The listeners told about suspend and hibernation before and after the
// transition (a blocking notifier chain).
#include <zorva/suspend.h>
#include <zorva/notifier.h>

namespace {
struct blocking_notifier_head pm_chain_head = BLOCKING_NOTIFIER_INIT(pm_chain_head);
}

extern "C" {

int register_pm_notifier(struct notifier_entry *nb)
{
	return blocking_notifier_chain_register(&pm_chain_head, nb);
}

int unregister_pm_notifier(struct notifier_entry *nb)
{
	return blocking_notifier_chain_unregister(&pm_chain_head, nb);
}

}
