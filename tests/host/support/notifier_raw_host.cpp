// Raw notifier chains on the host: an unlocked list in descending
// priority, as the kernel's.
#include <zorva/errno.h>
#include <zorva/notifier.h>

extern "C" {

int raw_notifier_chain_register(struct raw_notifier_head *nh, struct notifier_entry *nb)
{
	struct notifier_entry **link = &nh->head;
	while (*link && (*link)->priority >= nb->priority)
		link = &(*link)->next;
	nb->next = *link;
	*link = nb;
	return 0;
}

int raw_notifier_chain_unregister(struct raw_notifier_head *nh, struct notifier_entry *nb)
{
	for (struct notifier_entry **link = &nh->head; *link; link = &(*link)->next) {
		if (*link == nb) {
			*link = nb->next;
			return 0;
		}
	}
	return -ENOENT;
}

int raw_notifier_call_chain(struct raw_notifier_head *nh, unsigned long val, void *v)
{
	int ret = NOTIFY_DONE;
	for (struct notifier_entry *nb = nh->head; nb; nb = nb->next) {
		ret = nb->notifier_call(nb, val, v);
		if (ret & NOTIFY_STOP_MASK)
			break;
	}
	return ret;
}

}
