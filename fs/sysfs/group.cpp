// Placeholders for services this file's owner provides once it is built.
#include <zorva/pending.h>
#include <zorva/sysfs.h>

extern "C" {

int sysfs_create_group(struct kobject *kobj, const struct attribute_group *grp)
{
	TALVEK_PENDING();
	return 0;
}

void sysfs_remove_group(struct kobject *kobj, const struct attribute_group *grp)
{
	TALVEK_PENDING();
}

}
