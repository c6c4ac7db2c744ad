// Placeholders for the workqueue's sysfs devices and stall watchdog, which
// come with sysfs. A workqueue ordered on request is refused a device
// already: changing its limit or attributes from user space would break
// its ordering.
#include <zorva/pending.h>
#include <zorva/errno.h>
#include <zorva/bug.h>
#include "wq_internal.h"

// Without sysfs the device is not made; nothing the workqueue does depends
// on it.
int wq_sysfs_add(struct workqueue *wq)
{
	if (WARN_ON(wq->flags & WQ_STATE_ORDERED_FIXED))
		return -EINVAL;
	TALVEK_PENDING();
	return 0;
}

void wq_sysfs_remove(struct workqueue *wq)
{
	TALVEK_PENDING();
}

void wq_watchdog_start(void)
{
	TALVEK_PENDING();
}
