// Placeholders for services this file's owner provides once it is built.
#include <zorva/pending.h>
#include <zorva/sysfs.h>
#include <zorva/errno.h>

// No kernel object has a sysfs directory yet: the missing-directory error.
extern "C" int sysfs_create_file_ns(struct kobject *kobj, const struct attribute *attr, const void *ns)
{
	TALVEK_PENDING();
	return -ENOENT;
}

extern "C" int sysfs_create_bin_file(struct kobject *kobj, const struct bin_attribute *attr)
{
	TALVEK_PENDING();
	return -ENOENT;
}

extern "C" void sysfs_remove_bin_file(struct kobject *kobj, const struct bin_attribute *attr)
{
	TALVEK_PENDING();
}

// No kernel object has a sysfs directory yet: there is nowhere to link.
extern "C" int sysfs_create_link(struct kobject *kobj, struct kobject *target, const char *name)
{
	TALVEK_PENDING();
	return -ENOENT;
}

extern "C" void sysfs_remove_link(struct kobject *kobj, const char *name)
{
	TALVEK_PENDING();
}
