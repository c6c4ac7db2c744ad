// Placeholders for services this file's owner provides once it is built.
#include <zorva/pending.h>
#include <zorva/kobject.h>
#include <zorva/errno.h>

extern "C" {

// Made when the kernel object code builds /sys/kernel.
struct kobject *kernel_kobj;

void kobject_init(struct kobject *kobj, const struct ktype *ktype)
{
	TALVEK_PENDING();
}

// The object cannot get its sysfs directory yet; as after any failure here,
// the caller drops it with kobject_put.
int kobject_init_and_add(struct kobject *kobj, const struct ktype *ktype, struct kobject *parent,
                         const char *fmt, ...)
{
	TALVEK_PENDING();
	return -ENOENT;
}

// Without sysfs no directory can be made.
int kobject_add(struct kobject *kobj, struct kobject *parent, const char *fmt, ...)
{
	TALVEK_PENDING();
	return -ENOSYS;
}

void kobject_del(struct kobject *kobj)
{
	TALVEK_PENDING();
}

struct kobject *kobject_create_and_add(const char *name, struct kobject *parent)
{
	TALVEK_PENDING();
	return nullptr;
}

struct kobject *kobject_get(struct kobject *kobj)
{
	TALVEK_PENDING();
	return kobj;
}

void kobject_put(struct kobject *kobj)
{
	TALVEK_PENDING();
}

struct kset *kset_create_and_add(const char *name, const struct kset_uevent_hooks *hooks,
                                 struct kobject *parent)
{
	TALVEK_PENDING();
	return nullptr;
}

struct kobject *kset_find_obj(struct kset *kset, const char *name)
{
	TALVEK_PENDING();
	return nullptr;
}

}
