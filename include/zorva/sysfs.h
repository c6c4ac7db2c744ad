// Sysfs: attribute files and groups in a kernel object's directory.
// (Interim: the records and calls the code built so far uses; the sysfs code
// supplies the rest.)
#pragma once

#include <zorva/types.h>
#include <zorva/compiler.h>

struct kobject;
struct file;
struct vm_area_struct;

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

// A file of raw bytes (size 0: unbounded); `priv` belongs to its creator.
struct bin_attribute {
	struct attribute attr;
	size_t size;
	void *priv;
	ssize_t (*read)(struct file *file, struct kobject *kobj, struct bin_attribute *attr, char *buf,
	                off_t off, size_t count);
	ssize_t (*write)(struct file *file, struct kobject *kobj, struct bin_attribute *attr, char *buf,
	                 off_t off, size_t count);
	int (*mmap)(struct file *file, struct kobject *kobj, struct bin_attribute *attr,
	            struct vm_area_struct *vma);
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
int sysfs_create_bin_file(struct kobject *kobj, const struct bin_attribute *attr);
void sysfs_remove_bin_file(struct kobject *kobj, const struct bin_attribute *attr);
// A symbolic link `name` in kobj's directory to target's directory; 0 or a
// negative error.
int sysfs_create_link(struct kobject *kobj, struct kobject *target, const char *name);
void sysfs_remove_link(struct kobject *kobj, const char *name);
__END_C

static inline int sysfs_create_file(struct kobject *kobj, const struct attribute *attr)
{
	return sysfs_create_file_ns(kobj, attr, nullptr);
}
