// Kernel objects: reference-counted named objects with a sysfs directory,
// and sets of them.
// (Interim: the records and calls the code built so far uses; the kernel
// object code supplies the rest.)
#pragma once

#include <zorva/types.h>
#include <zorva/compiler.h>
#include <zorva/spinlock.h>
#include <zorva/sysfs.h>

struct kset;
struct kobj_uevent_env;

struct kobject {
	const char *name;
	struct list_head entry;
	struct kobject *parent;
	struct kset *kset;
	const struct ktype *ktype;
	void *dir_node;
	int refcount;
	u8 state;
};

struct ktype {
	void (*release)(struct kobject *kobj);
	const struct sysfs_attr_ops *sysfs_ops;
	struct attribute **default_attrs;
	const void *(*child_ns_type)(struct kobject *kobj);
	const void *(*namespace_tag)(struct kobject *kobj);
};

struct kset_uevent_hooks {
	int (*filter)(struct kset *kset, struct kobject *kobj);
	const char *(*name)(struct kset *kset, struct kobject *kobj);
	int (*uevent)(struct kset *kset, struct kobject *kobj, struct kobj_uevent_env *env);
};

struct kset {
	struct list_head list;
	spinlock_t list_lock;
	struct kobject kobj;
	const struct kset_uevent_hooks *uevent_ops;
};

enum kobject_action {
	KOBJ_ADD,
	KOBJ_REMOVE,
	KOBJ_CHANGE,
	KOBJ_MOVE,
	KOBJ_ONLINE,
	KOBJ_OFFLINE,
};

__BEGIN_C
// The kernel object of /sys/firmware.
extern struct kobject *firmware_kobj;
// The kernel object of /sys/kernel.
extern struct kobject *kernel_kobj;

void kobject_init(struct kobject *kobj, const struct ktype *ktype);
__printf(4, 5) int kobject_init_and_add(struct kobject *kobj, const struct ktype *ktype,
                                        struct kobject *parent, const char *fmt, ...);
// Names an initialised object and adds its directory under `parent`; 0 or
// a negative error.
__printf(3, 4) int kobject_add(struct kobject *kobj, struct kobject *parent, const char *fmt, ...);
// Removes the object's directory; the reference stays.
void kobject_del(struct kobject *kobj);
// A new object with a directory under `parent`, or null.
struct kobject *kobject_create_and_add(const char *name, struct kobject *parent);
struct kobject *kobject_get(struct kobject *kobj);
void kobject_put(struct kobject *kobj);
struct kset *kset_create_and_add(const char *name, const struct kset_uevent_hooks *hooks,
                                 struct kobject *parent);
struct kobject *kset_find_obj(struct kset *kset, const char *name);
int kobject_uevent(struct kobject *kobj, enum kobject_action action);
__END_C
