// Sysfs: attribute files and groups in a kernel object's directory.
// (Interim: the records and calls the code built so far uses; the sysfs code
// supplies the rest.)
#pragma once

#include <zorva/types.h>
#include <zorva/compiler.h>

struct kobject;

struct attribute {
	const char *name;
	u16 mode;
};

struct attribute_group {
	const char *name;
	u16 (*is_visible)(struct kobject *kobj, struct attribute *attr, int index);
	void *is_bin_visible;
	struct attribute **attrs;
	void *bin_attrs;
};

// The show/store operations of a kernel object type's attribute files.
struct sysfs_attr_ops {
	ssize_t (*show)(struct kobject *kobj, struct attribute *attr, char *buf);
	ssize_t (*store)(struct kobject *kobj, struct attribute *attr, const char *buf, size_t count);
};

__BEGIN_C
int sysfs_create_file_ns(struct kobject *kobj, const struct attribute *attr, const void *ns);
int sysfs_create_group(struct kobject *kobj, const struct attribute_group *grp);
void sysfs_remove_group(struct kobject *kobj, const struct attribute_group *grp);
__END_C

static inline int sysfs_create_file(struct kobject *kobj, const struct attribute *attr)
{
	return sysfs_create_file_ns(kobj, attr, nullptr);
}
