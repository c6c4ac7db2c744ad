// Boot-time registration: boot options and initcall tables built at link time.
#pragma once

#include <zorva/types.h>
#include <zorva/compiler.h>

// One boot option. `text` ends in "=" when the option takes a value; a null
// handler marks an obsolete option. The table is the ".init.setup" section.
struct boot_option {
	const char *text;
	int (*handler)(char *value);
	int early;
};

#define __setup_record(str, fn, is_early)                                          \
	static const char __concat(__setup_str_, fn)[] __initconst __aligned(1) = str; \
	static const struct boot_option __concat(__setup_, fn) __used                  \
		__section(".init.setup") __aligned(8) = {__concat(__setup_str_, fn), fn, is_early}

// An option handled in the ordinary pass, matched as a prefix of the word:
// the handler gets the text after `str` and returns non-zero when it
// consumed the option (otherwise the word goes on to the init program).
#define __setup(str, fn) __setup_record(str, fn, 0)
// An option handled in the early pass, before the memory allocators exist:
// the handler gets the value (null without one) and returns 0 when it was
// well formed. The ordinary pass then skips the word.
#define early_param(str, fn) __setup_record(str, fn, 1)
// An option that is no longer supported: reported and ignored.
#define __obsolete_setup(str) __obsolete_setup_record(str, __unique_id(__obsolete_))
#define __obsolete_setup_record(str, id)                                           \
	static const char __concat(id, _str)[] __initconst __aligned(1) = str;         \
	static const struct boot_option id __used __section(".init.setup")             \
		__aligned(8) = {__concat(id, _str), nullptr, 0}

// The init program's argument and environment vectors: the program name and
// up to MAX_INIT_ARGS arguments, up to MAX_INIT_ENVS environment entries,
// each ended by a null.
#define MAX_INIT_ARGS 32
#define MAX_INIT_ENVS 32

// A function name from "initcall_blacklist=": that initcall is not run.
struct initcall_blacklist_entry {
	struct list_head next;
	char *name;
};

typedef int (*initcall_t)(void);

#define __define_initcall(fn, id)                                   \
	static const initcall_t __concat(__initcall_##fn, id) __used    \
		__section(".initcall" #id ".init") = fn

#define early_initcall(fn) __define_initcall(fn, early)
#define pure_initcall(fn) __define_initcall(fn, 0)
#define core_initcall(fn) __define_initcall(fn, 1)
#define postcore_initcall(fn) __define_initcall(fn, 2)
#define arch_initcall(fn) __define_initcall(fn, 3)
#define subsys_initcall(fn) __define_initcall(fn, 4)
#define fs_initcall(fn) __define_initcall(fn, 5)
#define device_initcall(fn) __define_initcall(fn, 6)
#define late_initcall(fn) __define_initcall(fn, 7)

// Console drivers register from this table, run by console_boot_setup().
#define console_initcall(fn)                                   \
	static const initcall_t __concat(__con_initcall_, fn) __used \
		__section(".con_initcall.init") = fn

__BEGIN_C
extern const struct boot_option __setup_start[], __setup_end[];
extern const initcall_t __con_initcall_start[], __con_initcall_end[];
extern char __init_begin[], __init_end[];
extern char _text[], _etext[], _stext[], _end[], _sdata[], _edata[];
extern char _sinittext[], _einittext[];
extern char __bss_start[], __bss_stop[];
extern char __start_rodata[], __end_rodata[];

extern const char *init_argv[MAX_INIT_ARGS + 2];
extern const char *init_envp[MAX_INIT_ENVS + 2];
void parse_early_options_in(char *cmdline);
int boot_early_option(char *param, char *val, const char *unused, void *arg);
int boot_repair_env_string(char *param, char *val, const char *unused, void *arg);

// Set by the start-up code's own options.
extern char *init_program;
extern char *initramfs_program;
extern bool rodata_protect;
extern int reset_devices;
extern struct list_head initcall_blacklist;

// Runs one initcall: its result, or -EPERM when it is black-listed. With
// "initcall_debug" each call is timed and reported.
bool initcall_blacklisted(initcall_t fn);
int initcall_run_one(initcall_t fn);
extern bool initcall_debug;
__END_C
