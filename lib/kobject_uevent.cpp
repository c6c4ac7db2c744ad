// Placeholders for services this file's owner provides once it is built.
#include <zorva/pending.h>
#include <zorva/kobject.h>
#include <zorva/errno.h>

// No object belongs to a kset yet, and an event without one is refused.
extern "C" int kobject_uevent(struct kobject *kobj, enum kobject_action action)
{
	TALVEK_PENDING();
	return -EINVAL;
}
