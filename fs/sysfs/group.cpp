// Placeholders for services this file's owner provides once it is built.
#include <zorva/pending.h>
#include <zorva/sysfs.h>
#include <zorva/errno.h>

extern "C" {

// No kernel object has a sysfs directory yet: the missing-directory error.
int sysfs_create_group(struct kobject *kobj, const struct attribute_group *grp)
{
	TALVEK_PENDING();
	return -ENOENT;
}

void sysfs_remove_group(struct kobject *kobj, const struct attribute_group *grp)
{
	TALVEK_PENDING();
}

}
