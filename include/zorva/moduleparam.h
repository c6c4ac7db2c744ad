// Kernel and module parameters: typed variables set from the kernel command
// line, a module's argument string or a file under /sys/module.
//
// Built-in parameters are registered at link time into the "__param" section
// (`__start___param`..`__stop___param`); a loadable module carries its own
// table. Names of module parameters are "<module>.<parameter>", core
// parameters have no dot.
#pragma once

#include <zorva/types.h>
#include <zorva/compiler.h>
#include <zorva/kernel.h>
#include <zorva/module.h>

struct param_record;

// The parameter may be given without a value ("name" alone).
#define PARAM_OPS_NOARG (1 << 0)
// Setting the parameter taints the kernel.
#define PARAM_FL_UNSAFE (1 << 0)

// The value type of a parameter.
struct param_ops {
	unsigned int flags;
	// Parses the text (null when given without a value) into the variable.
	int (*set)(const char *val, const struct param_record *kp);
	// Formats the variable into a one-page buffer; returns the length.
	int (*get)(char *buffer, const struct param_record *kp);
	// Releases what set allocated, given the record's argument.
	void (*free)(void *arg);
};

// A fixed-size string buffer parameter.
struct param_string_desc {
	unsigned int maxlen;  // buffer size including the terminator
	char *string;
};

// An array parameter: comma-separated elements of one type.
struct param_array_desc {
	unsigned int max;
	unsigned int elemsize;
	unsigned int *num;  // count of elements set, or none
	const struct param_ops *ops;
	void *elem;
};

struct param_record {
	const char *name;
	struct module *owner;
	const struct param_ops *ops;
	u16 perm;   // mode of the /sys/module file; 0 means no file
	s8 level;   // initialisation level the parser applies it at
	u8 flags;
	union {
		void *arg;
		const struct param_string_desc *str;
		const struct param_array_desc *arr;
	};
};

// Called by parse_args() for a word that names no parameter of the table.
typedef int (*param_unknown_fn)(char *param, char *val, const char *doing, void *arg);

__BEGIN_C
extern const struct param_record __start___param[], __stop___param[];

char *parse_args(const char *doing, char *args, const struct param_record *params, unsigned num,
                 s16 min_level, s16 max_level, void *arg, param_unknown_fn unknown);

// Name comparison in which '-' and '_' are equal.
bool param_name_equal(const char *a, const char *b);
bool param_name_equal_n(const char *a, const char *b, size_t n);

extern const struct param_ops param_ops_byte, param_ops_short, param_ops_ushort, param_ops_int,
	param_ops_uint, param_ops_long, param_ops_ulong, param_ops_ullong, param_ops_charp,
	param_ops_string, param_ops_bool, param_ops_invbool, param_ops_bint, param_array_ops;

int param_set_byte(const char *val, const struct param_record *kp);
int param_get_byte(char *buffer, const struct param_record *kp);
int param_set_short(const char *val, const struct param_record *kp);
int param_get_short(char *buffer, const struct param_record *kp);
int param_set_ushort(const char *val, const struct param_record *kp);
int param_get_ushort(char *buffer, const struct param_record *kp);
int param_set_int(const char *val, const struct param_record *kp);
int param_get_int(char *buffer, const struct param_record *kp);
int param_set_uint(const char *val, const struct param_record *kp);
int param_get_uint(char *buffer, const struct param_record *kp);
int param_set_long(const char *val, const struct param_record *kp);
int param_get_long(char *buffer, const struct param_record *kp);
int param_set_ulong(const char *val, const struct param_record *kp);
int param_get_ulong(char *buffer, const struct param_record *kp);
int param_set_ullong(const char *val, const struct param_record *kp);
int param_get_ullong(char *buffer, const struct param_record *kp);
int param_set_charp(const char *val, const struct param_record *kp);
int param_get_charp(char *buffer, const struct param_record *kp);
void param_free_charp(void *arg);
int param_set_copystring(const char *val, const struct param_record *kp);
int param_get_string(char *buffer, const struct param_record *kp);
int param_set_bool(const char *val, const struct param_record *kp);
int param_get_bool(char *buffer, const struct param_record *kp);
int param_set_bool_enable_only(const char *val, const struct param_record *kp);
int param_set_invbool(const char *val, const struct param_record *kp);
int param_get_invbool(char *buffer, const struct param_record *kp);
int param_set_bint(const char *val, const struct param_record *kp);

// The lock that serialises a module's parameters (the global one for
// built-in code, mod == null).
void kernel_param_lock(struct module *mod);
void kernel_param_unlock(struct module *mod);

// Calls each parameter's free operation on its argument.
void params_destroy(const struct param_record *params, unsigned num);

// /sys/module: a module's "parameters" group, and the read and write
// operations of one parameter file.
int module_param_sysfs_setup(struct module *mod, const struct param_record *kparam,
                             unsigned int num_params);
void module_param_sysfs_remove(struct module *mod);
ssize_t param_attr_show(struct module_attribute *mattr, struct module_kobject *mk, char *buf);
ssize_t param_attr_store(struct module_attribute *mattr, struct module_kobject *mk,
                         const char *buf, size_t len);
// The "version" file of a built-in version record.
ssize_t module_version_show(struct module_attribute *mattr, struct module_kobject *mk, char *buf);
extern struct kset *module_kset;
extern int module_sysfs_initialized;
__END_C

// A file in a module's "parameters" directory.
struct param_attribute {
	struct module_attribute mattr;
	const struct param_record *param;
};

// ---------------------------------------------------------------------------
// Registration of built-in parameters.
//
// A file that registers module parameters defines MODULE_NAME (or
// MODULE_PARAM_PREFIX) first: its parameters are named "<module>.<name>".
#if !defined(MODULE_PARAM_PREFIX) && defined(MODULE_NAME)
#define MODULE_PARAM_PREFIX MODULE_NAME "."
#endif

#define __param_record_define(prefix, ident, ops_, perm_, level_, flags_, member, value)       \
	static const char __param_str_##ident[] = prefix #ident;                               \
	static const struct param_record __param_##ident __used __section("__param")           \
		__aligned(sizeof(void *)) = {.name = __param_str_##ident,                           \
	                                     .owner = nullptr,                                  \
	                                     .ops = (ops_),                                     \
	                                     .perm = (perm_),                                   \
	                                     .level = (level_),                                 \
	                                     .flags = (flags_),                                 \
	                                     .member = (value)}

// The variable must have the type the value type stores.
#define __param_check(name, p, type)                                                           \
	static_assert(__is_same(__typeof__(*(p)), type),                                       \
	              "parameter " #name " does not have the type " #type)

#define param_check_byte(name, p) __param_check(name, p, unsigned char)
#define param_check_short(name, p) __param_check(name, p, short)
#define param_check_ushort(name, p) __param_check(name, p, unsigned short)
#define param_check_int(name, p) __param_check(name, p, int)
#define param_check_uint(name, p) __param_check(name, p, unsigned int)
#define param_check_long(name, p) __param_check(name, p, long)
#define param_check_ulong(name, p) __param_check(name, p, unsigned long)
#define param_check_ullong(name, p) __param_check(name, p, unsigned long long)
#define param_check_charp(name, p) __param_check(name, p, char *)
#define param_check_bool(name, p) __param_check(name, p, bool)
#define param_check_invbool(name, p) __param_check(name, p, bool)
#define param_check_bint(name, p) __param_check(name, p, int)

// A module parameter with its own operations, applied at level -1 (the
// command-line pass of the start function, or module load).
#define module_param_cb(name, ops, argp, perm)                                                 \
	__param_record_define(MODULE_PARAM_PREFIX, name, ops, perm, -1, 0, arg, argp)
#define module_param_cb_unsafe(name, ops, argp, perm)                                          \
	__param_record_define(MODULE_PARAM_PREFIX, name, ops, perm, -1, PARAM_FL_UNSAFE, arg, argp)

// Parameters applied just before the initcalls of one level run.
#define __level_param_cb(name, ops, argp, perm, level)                                         \
	__param_record_define(MODULE_PARAM_PREFIX, name, ops, perm, level, 0, arg, argp)
#define core_param_cb(name, ops, argp, perm) __level_param_cb(name, ops, argp, perm, 1)
#define postcore_param_cb(name, ops, argp, perm) __level_param_cb(name, ops, argp, perm, 2)
#define arch_param_cb(name, ops, argp, perm) __level_param_cb(name, ops, argp, perm, 3)
#define subsys_param_cb(name, ops, argp, perm) __level_param_cb(name, ops, argp, perm, 4)
#define fs_param_cb(name, ops, argp, perm) __level_param_cb(name, ops, argp, perm, 5)
#define device_param_cb(name, ops, argp, perm) __level_param_cb(name, ops, argp, perm, 6)
#define late_param_cb(name, ops, argp, perm) __level_param_cb(name, ops, argp, perm, 7)

// module_param(name, type, perm): the variable `name` of a standard type
// (byte, short, ushort, int, uint, long, ulong, ullong, charp, bool,
// invbool, bint) as the parameter "<module>.name".
#define module_param_named(name, value, type, perm)                                            \
	param_check_##type(name, &(value));                                                    \
	module_param_cb(name, &param_ops_##type, &(value), perm)
#define module_param_named_unsafe(name, value, type, perm)                                     \
	param_check_##type(name, &(value));                                                    \
	module_param_cb_unsafe(name, &param_ops_##type, &(value), perm)
#define module_param(name, type, perm) module_param_named(name, name, type, perm)
#define module_param_unsafe(name, type, perm) module_param_named_unsafe(name, name, type, perm)

// A core parameter: the name has no module prefix.
#define core_param(name, var, type, perm)                                                      \
	param_check_##type(name, &(var));                                                      \
	__param_record_define("", name, &param_ops_##type, perm, -1, 0, arg, &(var))
#define core_param_unsafe(name, var, type, perm)                                               \
	param_check_##type(name, &(var));                                                      \
	__param_record_define("", name, &param_ops_##type, perm, -1, PARAM_FL_UNSAFE, arg,     \
	                      &(var))

// A string copied into the char array `string` of `len` bytes.
#define module_param_string(name, string, len, perm)                                           \
	static const struct param_string_desc __param_string_##name = {len, string};           \
	__param_record_define(MODULE_PARAM_PREFIX, name, &param_ops_string, perm, -1, 0, str,  \
	                      &__param_string_##name)

// An array of a standard type; `nump` points at the count of elements set
// (or is null).
#define module_param_array_named(name, array, type, nump, perm)                                \
	param_check_##type(name, &(array)[0]);                                                 \
	static const struct param_array_desc __param_arr_##name = {                            \
		ARRAY_SIZE(array), sizeof((array)[0]), nump, &param_ops_##type, array};            \
	__param_record_define(MODULE_PARAM_PREFIX, name, &param_array_ops, perm, -1, 0, arr,   \
	                      &__param_arr_##name)
#define module_param_array(name, type, nump, perm)                                             \
	module_param_array_named(name, name, type, nump, perm)
