// Placeholders for services this file's owner provides once it is built.
#include <zorva/pending.h>
#include <zorva/module.h>
#include <zorva/errno.h>

namespace {
// A synthetic event needs the object's kset, which no object has yet.
ssize_t module_uevent_store(struct module_attribute *mattr, struct module_kobject *mk,
                            const char *buf, size_t count)
{
	TALVEK_PENDING();
	return -EINVAL;
}
} // namespace

// The write-only "uevent" file of every module directory.
extern "C" struct module_attribute module_uevent = {
	.attr = {"uevent", 0200},
	.store = module_uevent_store,
};
