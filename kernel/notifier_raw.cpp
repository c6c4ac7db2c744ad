// Raw notifier chains: callbacks in descending priority, with no locking of
// their own (the caller serialises registration and calls). Among equal
// priorities registration order is kept; a callback result with the stop
// bit ends the walk.
#include <zorva/notifier.h>
#include <zorva/errno.h>

extern "C" {

int raw_notifier_chain_register(struct raw_notifier_head *nh, struct notifier_block *nb)
{
	struct notifier_block **link = &nh->head;
	while (*link && (*link)->priority >= nb->priority)
		link = &(*link)->next;
	nb->next = *link;
	__atomic_store_n(link, nb, __ATOMIC_RELEASE);
	return 0;
}

int raw_notifier_chain_unregister(struct raw_notifier_head *nh, struct notifier_block *nb)
{
	for (struct notifier_block **link = &nh->head; *link; link = &(*link)->next) {
		if (*link == nb) {
			__atomic_store_n(link, nb->next, __ATOMIC_RELEASE);
			return 0;
		}
	}
	return -ENOENT;
}

int raw_notifier_call_chain(struct raw_notifier_head *nh, unsigned long val, void *v)
{
	int ret = NOTIFY_DONE;
	struct notifier_block *nb = __atomic_load_n(&nh->head, __ATOMIC_ACQUIRE);
	while (nb) {
		struct notifier_block *next = __atomic_load_n(&nb->next, __ATOMIC_ACQUIRE);
		ret = nb->notifier_call(nb, val, v);
		if (ret & NOTIFY_STOP_MASK)
			break;
		nb = next;
	}
	return ret;
}

}
