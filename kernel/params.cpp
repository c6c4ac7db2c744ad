// Kernel and module parameters: the command-line parser, the standard value
// types with their text forms, strings and arrays, the locks that serialise
// parameter access, and the /sys/module tree.
#include <zorva/moduleparam.h>
#include <zorva/parser.h>
#include <zorva/module.h>
#include <zorva/kobject.h>
#include <zorva/sysfs.h>
#include <zorva/kstrtox.h>
#include <zorva/kernel.h>
#include <zorva/string.h>
#include <zorva/sprintf.h>
#include <zorva/printk.h>
#include <zorva/errno.h>
#include <zorva/err.h>
#include <zorva/bug.h>
#include <zorva/panic.h>
#include <zorva/init.h>
#include <zorva/list.h>
#include <zorva/slab.h>
#include <zorva/mutex.h>
#include <zorva/spinlock.h>
#include <asm/irqflags.h>
#include <asm/memory.h>

namespace {

// Serialises the built-in parameters; a module's own are under its lock.
DEFINE_MUTEX(param_lock);

struct mutex *param_lock_of(struct module *mod)
{
	return mod ? &mod->param_lock : &param_lock;
}

// Array elements are set and read one by one through the element type; the
// caller must hold the parameter lock around the whole array.
void check_param_locked(struct module *mod)
{
	BUG_ON(!mutex_is_locked(param_lock_of(mod)));
}

char dash_to_underscore(char c)
{
	return c == '-' ? '_' : c;
}


void param_check_unsafe(const struct param_record *kp)
{
	if (kp->flags & PARAM_FL_UNSAFE) {
		printk(KERN_WARNING "Setting dangerous option %s - tainting kernel\n", kp->name);
		add_taint(TAINT_USER, LOCKDEP_STILL_OK);
	}
}

// Applies one word: the first parameter of the table with that name, or the
// handler for unknown words.
int param_apply(char *param, char *val, const char *doing, const struct param_record *params,
                unsigned num, s16 min_level, s16 max_level, void *arg, param_unknown_fn unknown)
{
	for (unsigned i = 0; i < num; i++) {
		const struct param_record *kp = &params[i];

		if (!param_name_equal(param, kp->name))
			continue;
		// Another pass applies parameters of other levels.
		if (kp->level < min_level || kp->level > max_level)
			return 0;
		if (!val && !(kp->ops->flags & PARAM_OPS_NOARG))
			return -EINVAL;
		pr_debug("handling %s with %p\n", param, (void *)kp->ops->set);
		kernel_param_lock(kp->owner);
		param_check_unsafe(kp);
		int err = kp->ops->set(val, kp);
		kernel_param_unlock(kp->owner);
		return err;
	}

	if (unknown) {
		pr_debug("doing %s: %s='%s'\n", doing, param, val);
		return unknown(param, val, doing, arg);
	}
	pr_debug("Unknown argument '%s'\n", param);
	return -ENOENT;
}

} // namespace

extern "C" {

bool param_name_equal_n(const char *a, const char *b, size_t n)
{
	for (size_t i = 0; i < n; i++) {
		if (dash_to_underscore(a[i]) != dash_to_underscore(b[i]))
			return false;
		if (!a[i])
			break;
	}
	return true;
}

bool param_name_equal(const char *a, const char *b)
{
	size_t len = strlen(a);
	return len == strlen(b) && param_name_equal_n(a, b, len);
}

char *parse_args(const char *doing, char *args, const struct param_record *params, unsigned num,
                 s16 min_level, s16 max_level, void *arg, param_unknown_fn unknown)
{
	char *param, *val, *err = nullptr;

	args = skip_spaces(args);
	if (*args)
		pr_debug("doing %s, parsing ARGS: '%s'\n", doing, args);

	while (*args) {
		args = cmdline_next_param(args, &param, &val);
		// Everything after "--" is for the caller (the init program's
		// arguments at boot).
		if (!val && !strcmp(param, "--"))
			return err ? err : args;

		bool irqs_were_off = arch_irqs_disabled();
		int ret = param_apply(param, val, doing, params, num, min_level, max_level, arg, unknown);
		if (irqs_were_off && !arch_irqs_disabled())
			printk(KERN_WARNING "%s: option '%s' enabled irq's!\n", doing, param);

		switch (ret) {
		case 0:
			continue;
		case -ENOENT:
			printk(KERN_ERR "%s: Unknown parameter `%s'\n", doing, param);
			break;
		case -ENOSPC:
			printk(KERN_ERR "%s: `%s' too large for parameter `%s'\n", doing, val ? val : "", param);
			break;
		default:
			printk(KERN_ERR "%s: `%s' invalid for parameter `%s'\n", doing, val ? val : "", param);
			break;
		}
		err = (char *)ERR_PTR(ret);
	}
	return err;
}

void kernel_param_lock(struct module *mod)
{
	mutex_lock(param_lock_of(mod));
}

void kernel_param_unlock(struct module *mod)
{
	mutex_unlock(param_lock_of(mod));
}

} // extern "C"

// ---------------------------------------------------------------------------
// Numbers. Every numeric type parses in automatic base ("0x" hexadecimal, a
// leading 0 octal, else decimal, one trailing line feed allowed) and writes
// the variable only on success.

namespace {
int parse_number(const char *s, unsigned char *v) { return kstrtou8(s, 0, v); }
int parse_number(const char *s, short *v) { return kstrtos16(s, 0, v); }
int parse_number(const char *s, unsigned short *v) { return kstrtou16(s, 0, v); }
int parse_number(const char *s, int *v) { return kstrtoint(s, 0, v); }
int parse_number(const char *s, unsigned int *v) { return kstrtouint(s, 0, v); }
int parse_number(const char *s, unsigned long long *v) { return kstrtoull(s, 0, v); }

int parse_number(const char *s, long *v)
{
	long long tmp;
	int ret = kstrtoll(s, 0, &tmp);
	if (!ret)
		*v = tmp;
	return ret;
}

int parse_number(const char *s, unsigned long *v)
{
	unsigned long long tmp;
	int ret = kstrtoull(s, 0, &tmp);
	if (!ret)
		*v = tmp;
	return ret;
}
} // namespace

#define STANDARD_PARAM_TYPE(name, type, format)                                  \
	extern "C" int param_set_##name(const char *val, const struct param_record *kp) \
	{                                                                          \
		return parse_number(val, (type *)kp->arg);                             \
	}                                                                          \
	extern "C" int param_get_##name(char *buffer, const struct param_record *kp) \
	{                                                                          \
		return scnprintf(buffer, PAGE_SIZE, format "\n", *(type *)kp->arg);             \
	}                                                                          \
	extern "C" const struct param_ops param_ops_##name = {                     \
		.flags = 0, .set = param_set_##name, .get = param_get_##name, .free = nullptr}

STANDARD_PARAM_TYPE(byte, unsigned char, "%hhu");
STANDARD_PARAM_TYPE(short, short, "%hi");
STANDARD_PARAM_TYPE(ushort, unsigned short, "%hu");
STANDARD_PARAM_TYPE(int, int, "%i");
STANDARD_PARAM_TYPE(uint, unsigned int, "%u");
STANDARD_PARAM_TYPE(long, long, "%li");
STANDARD_PARAM_TYPE(ulong, unsigned long, "%lu");
STANDARD_PARAM_TYPE(ullong, unsigned long long, "%llu");

// ---------------------------------------------------------------------------
// Strings. A string set at run time is a copy in allocated memory, recorded
// on a list so that it can be freed when replaced; one set before the
// allocator works points into the command line and is never freed.

namespace {

#define MAX_CHARP_LEN 1024

struct kmalloced_param {
	struct list_head list;
	// The text follows the node.
	char *text() { return (char *)(this + 1); }
};

LIST_HEAD(kmalloced_params);
DEFINE_SPINLOCK(kmalloced_params_lock);

char *param_string_alloc(size_t size)
{
	struct kmalloced_param *p =
		(struct kmalloced_param *)kmalloc(sizeof(*p) + size, GFP_KERNEL);
	if (!p)
		return nullptr;
	spin_lock(&kmalloced_params_lock);
	list_add(&p->list, &kmalloced_params);
	spin_unlock(&kmalloced_params_lock);
	return p->text();
}

// Frees a string the setter allocated; anything else is left alone.
void param_string_release(void *text)
{
	struct kmalloced_param *p;

	spin_lock(&kmalloced_params_lock);
	list_for_each_entry(p, &kmalloced_params, list) {
		if (p->text() == text) {
			list_del(&p->list);
			kfree(p);
			break;
		}
	}
	spin_unlock(&kmalloced_params_lock);
}

} // namespace

extern "C" {

int param_set_charp(const char *val, const struct param_record *kp)
{
	char **slot = (char **)kp->arg;
	char *old = *slot;

	if (strlen(val) > MAX_CHARP_LEN) {
		printk(KERN_ERR "%s: string parameter too long\n", kp->name);
		return -ENOSPC;
	}
	// The old string is released only once the new one is in place, so a
	// failed allocation leaves the parameter as it was.
	if (slab_ready()) {
		char *copy = param_string_alloc(strlen(val) + 1);
		if (!copy)
			return -ENOMEM;
		strcpy(copy, val);
		*slot = copy;
	} else {
		*slot = (char *)val;
	}
	param_string_release(old);
	return 0;
}

int param_get_charp(char *buffer, const struct param_record *kp)
{
	return scnprintf(buffer, PAGE_SIZE, "%s\n", *(char **)kp->arg);
}

void param_free_charp(void *arg)
{
	param_string_release(*(char **)arg);
}

const struct param_ops param_ops_charp = {
	.flags = 0, .set = param_set_charp, .get = param_get_charp, .free = param_free_charp};

int param_set_copystring(const char *val, const struct param_record *kp)
{
	const struct param_string_desc *kps = kp->str;

	if (strlen(val) + 1 > kps->maxlen) {
		printk(KERN_ERR "%s: string doesn't fit in %u chars.\n", kp->name, kps->maxlen - 1);
		return -ENOSPC;
	}
	strcpy(kps->string, val);
	return 0;
}

int param_get_string(char *buffer, const struct param_record *kp)
{
	return scnprintf(buffer, PAGE_SIZE, "%s\n", kp->str->string);
}

const struct param_ops param_ops_string = {
	.flags = 0, .set = param_set_copystring, .get = param_get_string, .free = nullptr};

// ---------------------------------------------------------------------------
// Booleans: y, Y, 1 (and "on") are true, n, N, 0 (and "off") false.

int param_set_bool(const char *val, const struct param_record *kp)
{
	// A boolean given without a value is switched on.
	if (!val)
		val = "1";
	return kstrtobool(val, (bool *)kp->arg);
}

int param_get_bool(char *buffer, const struct param_record *kp)
{
	return scnprintf(buffer, PAGE_SIZE, "%c\n", *(bool *)kp->arg ? 'Y' : 'N');
}

const struct param_ops param_ops_bool = {
	.flags = PARAM_OPS_NOARG, .set = param_set_bool, .get = param_get_bool, .free = nullptr};

// Parses val as param_set_bool does, into value instead of the parameter.
static int param_parse_bool(const char *val, const struct param_record *kp, bool *value)
{
	struct param_record scratch = *kp;
	scratch.arg = value;
	return param_set_bool(val, &scratch);
}

int param_set_bool_enable_only(const char *val, const struct param_record *kp)
{
	bool *var = (bool *)kp->arg;
	bool value;
	int err = param_parse_bool(val, kp, &value);
	if (err)
		return err;
	if (*var && !value)
		return -EROFS;
	if (value)
		*var = true;
	return 0;
}

int param_set_invbool(const char *val, const struct param_record *kp)
{
	bool value;
	int err = param_parse_bool(val, kp, &value);
	if (!err)
		*(bool *)kp->arg = !value;
	return err;
}

int param_get_invbool(char *buffer, const struct param_record *kp)
{
	return scnprintf(buffer, PAGE_SIZE, "%c\n", *(bool *)kp->arg ? 'N' : 'Y');
}

const struct param_ops param_ops_invbool = {
	.flags = 0, .set = param_set_invbool, .get = param_get_invbool, .free = nullptr};

int param_set_bint(const char *val, const struct param_record *kp)
{
	bool value;
	int err = param_parse_bool(val, kp, &value);
	if (!err)
		*(int *)kp->arg = value;
	return err;
}

const struct param_ops param_ops_bint = {
	.flags = PARAM_OPS_NOARG, .set = param_set_bint, .get = param_get_int, .free = nullptr};

} // extern "C"

// ---------------------------------------------------------------------------
// Arrays: comma-separated elements, each set and read through the element
// type with a scratch record that carries the array's name and level.

namespace {

int param_array_set(const char *val, const struct param_record *kp)
{
	const struct param_array_desc *arr = kp->arr;
	unsigned int scratch_count;
	unsigned int *num = arr->num ? arr->num : &scratch_count;
	struct param_record elem = {};
	// Each element is terminated in place, so that string elements can point
	// into the text.
	char *p = (char *)val;

	elem.name = kp->name;
	elem.owner = kp->owner;
	elem.ops = arr->ops;
	elem.level = kp->level;
	elem.arg = arr->elem;

	*num = 0;
	for (;;) {
		if (*num == arr->max) {
			printk(KERN_ERR "%s: can only take %i arguments\n", kp->name, (int)arr->max);
			return -EINVAL;
		}
		size_t len = 0;
		while (p[len] && p[len] != ',')
			len++;
		char separator = p[len];
		p[len] = '\0';

		check_param_locked(kp->owner);
		int err = arr->ops->set(p, &elem);
		if (err)
			return err;
		elem.arg = (char *)elem.arg + arr->elemsize;
		(*num)++;
		if (separator != ',')
			return 0;
		p += len + 1;
	}
}

// Each element is formatted into a scratch page first (an element getter may
// write a whole page), and only what still fits is appended, so a long array
// is cut at the end of the caller's page instead of running past it.
int param_array_get(char *buffer, const struct param_record *kp)
{
	static char scratch[PAGE_SIZE];
	static DEFINE_RAW_SPINLOCK(scratch_lock);
	const struct param_array_desc *arr = kp->arr;
	struct param_record elem = *kp;
	unsigned int count = arr->num ? *arr->num : arr->max;
	int off = 0;
	unsigned long flags;

	elem.ops = arr->ops;
	raw_spin_lock_irqsave(&scratch_lock, flags);
	for (unsigned int i = 0; i < count && off < (int)PAGE_SIZE - 1; i++) {
		// The line feed that ends the previous element becomes the separator.
		if (i && off && buffer[off - 1] == '\n')
			buffer[off - 1] = ',';
		elem.arg = (char *)arr->elem + (size_t)arr->elemsize * i;
		check_param_locked(kp->owner);
		int ret = arr->ops->get(scratch, &elem);
		if (ret < 0) {
			raw_spin_unlock_irqrestore(&scratch_lock, flags);
			return ret;
		}
		int room = (int)PAGE_SIZE - 1 - off;
		if (ret > room)
			ret = room;
		memcpy(buffer + off, scratch, ret);
		off += ret;
	}
	raw_spin_unlock_irqrestore(&scratch_lock, flags);
	buffer[off] = '\0';
	return off;
}

void param_array_free(void *arg)
{
	const struct param_array_desc *arr = (const struct param_array_desc *)arg;
	unsigned int count = arr->num ? *arr->num : arr->max;

	if (!arr->ops->free)
		return;
	for (unsigned int i = 0; i < count; i++)
		arr->ops->free((char *)arr->elem + (size_t)arr->elemsize * i);
}

} // namespace

extern "C" const struct param_ops param_array_ops = {
	.flags = 0, .set = param_array_set, .get = param_array_get, .free = param_array_free};

extern "C" void params_destroy(const struct param_record *params, unsigned num)
{
	for (unsigned i = 0; i < num; i++)
		if (params[i].ops->free)
			params[i].ops->free(params[i].arg);
}

// ---------------------------------------------------------------------------
// /sys/module: one directory per module (and per built-in code name with
// parameters or a version), holding a "parameters" group with one file per
// parameter that has a permission.

struct module_param_attrs {
	unsigned int num;
	struct attribute_group grp;
	struct param_attribute *attrs;
};

extern "C" {
struct kset *module_kset;
int module_sysfs_initialized;
}

namespace {

struct module_kobject *to_module_kobject(struct kobject *kobj)
{
	return container_of(kobj, struct module_kobject, kobj);
}

struct module_attribute *to_module_attr(struct attribute *attr)
{
	return container_of(attr, struct module_attribute, attr);
}

// Appends the file `name` for the parameter to the module's group, growing
// its arrays by one entry.
int add_sysfs_param(struct module_kobject *mk, const struct param_record *kp, const char *name)
{
	struct module_param_attrs *mp = mk->mp;

	BUG_ON(!kp->perm);
	if (!mp) {
		mp = (struct module_param_attrs *)kzalloc(sizeof(*mp), GFP_KERNEL);
		if (!mp)
			return -ENOMEM;
		mp->grp.name = "parameters";
		mk->mp = mp;
	}

	unsigned int n = mp->num;
	struct param_attribute *attrs =
		(struct param_attribute *)kmalloc(sizeof(*attrs) * (n + 1), GFP_KERNEL);
	struct attribute **ptrs = (struct attribute **)kmalloc(sizeof(*ptrs) * (n + 2), GFP_KERNEL);
	if (!attrs || !ptrs) {
		kfree(attrs);
		kfree(ptrs);
		return -ENOMEM;
	}
	if (n)
		memcpy(attrs, mp->attrs, sizeof(*attrs) * n);

	struct param_attribute *pattr = &attrs[n];
	memset(pattr, 0, sizeof(*pattr));
	pattr->param = kp;
	pattr->mattr.attr.name = name;
	pattr->mattr.attr.mode = kp->perm;
	pattr->mattr.show = param_attr_show;
	// Only a writable file gets a writer.
	pattr->mattr.store = (kp->perm & 0222) ? param_attr_store : nullptr;

	for (unsigned int i = 0; i <= n; i++)
		ptrs[i] = &attrs[i].mattr.attr;
	ptrs[n + 1] = nullptr;

	kfree(mp->attrs);
	kfree(mp->grp.attrs);
	mp->attrs = attrs;
	mp->grp.attrs = ptrs;
	mp->num = n + 1;
	return 0;
}

void free_module_param_attrs(struct module_kobject *mk)
{
	if (!mk->mp)
		return;
	kfree(mk->mp->grp.attrs);
	kfree(mk->mp->attrs);
	kfree(mk->mp);
	mk->mp = nullptr;
}

ssize_t module_attr_show(struct kobject *kobj, struct attribute *attr, char *buf)
{
	struct module_attribute *attribute = to_module_attr(attr);

	if (!attribute->show)
		return -EIO;
	return attribute->show(attribute, to_module_kobject(kobj), buf);
}

ssize_t module_attr_store(struct kobject *kobj, struct attribute *attr, const char *buf,
                          size_t len)
{
	struct module_attribute *attribute = to_module_attr(attr);

	if (!attribute->store)
		return -EIO;
	return attribute->store(attribute, to_module_kobject(kobj), buf, len);
}

const struct sysfs_attr_ops module_sysfs_ops = {
	.show = module_attr_show,
	.store = module_attr_store,
};

// Built-in directories are allocated here; a module's directory is part of
// its module record.
void module_kobj_release(struct kobject *kobj)
{
	struct module_kobject *mk = to_module_kobject(kobj);

	if (!mk->mod)
		kfree(mk);
}

const struct ktype module_ktype = {
	.release = module_kobj_release,
	.sysfs_ops = &module_sysfs_ops,
};

// Only module directories announce themselves.
int module_uevent_filter(struct kset *kset, struct kobject *kobj)
{
	return kobj->ktype == &module_ktype;
}

const struct kset_uevent_hooks module_uevent_hooks = {
	.filter = module_uevent_filter,
};

// The directory of built-in code named `name`, with a reference, created on
// first use.
__init struct module_kobject *module_kobject_find_or_add(const char *name)
{
	struct kobject *kobj = kset_find_obj(module_kset, name);
	if (kobj)
		return to_module_kobject(kobj);

	struct module_kobject *mk = (struct module_kobject *)kzalloc(sizeof(*mk), GFP_KERNEL);
	BUG_ON(!mk);
	mk->mod = THIS_MODULE;
	mk->kobj.kset = module_kset;
	int err = kobject_init_and_add(&mk->kobj, &module_ktype, nullptr, "%s", name);
	if (!err)
		err = sysfs_create_file(&mk->kobj, &module_uevent.attr);
	if (err) {
		kobject_put(&mk->kobj);
		printk(KERN_CRIT "Adding module '%s' to sysfs failed (%d), the system may be unstable.\n",
		       name, err);
		return nullptr;
	}
	// The caller drops one reference; the directory keeps the other.
	kobject_get(&mk->kobj);
	return mk;
}

__init void kernel_add_sysfs_param(const char *name, const struct param_record *kparam,
                                   size_t name_skip)
{
	struct module_kobject *mk = module_kobject_find_or_add(name);
	if (!mk)
		return;

	// The group is rebuilt with one file more.
	if (mk->mp)
		sysfs_remove_group(&mk->kobj, &mk->mp->grp);
	int err = add_sysfs_param(mk, kparam, kparam->name + name_skip);
	BUG_ON(err);
	err = sysfs_create_group(&mk->kobj, &mk->mp->grp);
	BUG_ON(err);
	kobject_uevent(&mk->kobj, KOBJ_ADD);
	kobject_put(&mk->kobj);
}

// Every built-in parameter with a permission gets its file; core parameters
// (no dot in the name) live under "kernel".
__init void param_sysfs_builtin(void)
{
	for (const struct param_record *kp = __start___param; kp < __stop___param; kp++) {
		char modname[MODULE_NAME_LEN];
		size_t skip = 0;

		if (!kp->perm)
			continue;
		const char *dot = strchr(kp->name, '.');
		if (dot) {
			size_t len = min_t(size_t, dot - kp->name, MODULE_NAME_LEN - 1);
			memcpy(modname, kp->name, len);
			modname[len] = '\0';
			skip = dot - kp->name + 1;
		} else {
			strcpy(modname, "kernel");
		}
		kernel_add_sysfs_param(modname, kp, skip);
	}
}

__init void version_sysfs_builtin(void)
{
	for (const struct module_version_attribute *vattr = __start___modver;
	     vattr < __stop___modver; vattr++) {
		struct module_kobject *mk = module_kobject_find_or_add(vattr->module_name);
		if (!mk)
			continue;
		int err = sysfs_create_file(&mk->kobj, &vattr->mattr.attr);
		BUG_ON(err);
		kobject_uevent(&mk->kobj, KOBJ_ADD);
		kobject_put(&mk->kobj);
	}
}

__init int param_sysfs_init(void)
{
	module_kset = kset_create_and_add("module", &module_uevent_hooks, nullptr);
	if (!module_kset) {
		printk(KERN_WARNING "%s (%d): error creating kset\n", "kernel/params", 948);
		return -ENOMEM;
	}
	module_sysfs_initialized = 1;
	version_sysfs_builtin();
	param_sysfs_builtin();
	return 0;
}
subsys_initcall(param_sysfs_init);

} // namespace

extern "C" {

ssize_t param_attr_show(struct module_attribute *mattr, struct module_kobject *mk, char *buf)
{
	const struct param_record *kp = container_of(mattr, struct param_attribute, mattr)->param;

	if (!kp->ops->get)
		return -EPERM;
	kernel_param_lock(mk->mod);
	int count = kp->ops->get(buf, kp);
	kernel_param_unlock(mk->mod);
	return count;
}

ssize_t param_attr_store(struct module_attribute *mattr, struct module_kobject *mk,
                         const char *buf, size_t len)
{
	const struct param_record *kp = container_of(mattr, struct param_attribute, mattr)->param;

	if (!kp->ops->set)
		return -EPERM;
	kernel_param_lock(mk->mod);
	param_check_unsafe(kp);
	int err = kp->ops->set(buf, kp);
	kernel_param_unlock(mk->mod);
	return err ? err : (ssize_t)len;
}

ssize_t module_version_show(struct module_attribute *mattr, struct module_kobject *mk, char *buf)
{
	const struct module_version_attribute *vattr =
		container_of(mattr, struct module_version_attribute, mattr);
	return scnprintf(buf, PAGE_SIZE, "%s\n", vattr->version);
}

int module_param_sysfs_setup(struct module *mod, const struct param_record *kparam,
                             unsigned int num_params)
{
	bool any = false;

	for (unsigned int i = 0; i < num_params; i++) {
		if (!kparam[i].perm)
			continue;
		int err = add_sysfs_param(&mod->mkobj, &kparam[i], kparam[i].name);
		if (err) {
			free_module_param_attrs(&mod->mkobj);
			return err;
		}
		any = true;
	}
	if (!any)
		return 0;

	int err = sysfs_create_group(&mod->mkobj.kobj, &mod->mkobj.mp->grp);
	if (err)
		free_module_param_attrs(&mod->mkobj);
	return err;
}

void module_param_sysfs_remove(struct module *mod)
{
	if (mod->mkobj.mp) {
		sysfs_remove_group(&mod->mkobj.kobj, &mod->mkobj.mp->grp);
		free_module_param_attrs(&mod->mkobj);
	}
}

} // extern "C"
