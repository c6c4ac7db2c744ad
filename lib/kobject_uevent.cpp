// Placeholders for services this file's owner provides once it is built.
#include <zorva/pending.h>
#include <zorva/kobject.h>

extern "C" int kobject_uevent(struct kobject *kobj, enum kobject_action action)
{
	TALVEK_PENDING();
	return 0;
}
