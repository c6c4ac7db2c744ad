// Dynamic debug: every debug-level message (pr_debug) is a call site with a
// 40-byte descriptor in the section "__verbose" and a flag test before any
// formatting. The descriptors of the image are registered at boot, grouped
// by module; queries (from "ddebug_query=", "dyndbg" options and the
// control file) switch call sites on and off and choose their prefix.
#pragma once

#include <zorva/types.h>
#include <zorva/compiler.h>

struct _ddebug {
	const char *modname;
	const char *function;
	const char *filename;
	const char *format;
	unsigned int lineno : 18;
	unsigned int flags : 8;
} __attribute__((aligned(8)));

static_assert(sizeof(struct _ddebug) == 40);

// Flags: print, then the prefix parts (module, function, line, thread).
#define _DPRINTK_FLAGS_NONE 0
#define _DPRINTK_FLAGS_PRINT (1 << 0)
#define _DPRINTK_FLAGS_INCL_MODNAME (1 << 1)
#define _DPRINTK_FLAGS_INCL_FUNCNAME (1 << 2)
#define _DPRINTK_FLAGS_INCL_LINENO (1 << 3)
#define _DPRINTK_FLAGS_INCL_TID (1 << 4)

#ifndef DEBUG_MODULE_NAME
#define DEBUG_MODULE_NAME "kernel"
#endif

#define DEFINE_DYNAMIC_DEBUG_METADATA(name, fmt)                                          \
	static struct _ddebug name __used __section("__verbose") = {                          \
		DEBUG_MODULE_NAME, __func__, __FILE__, (fmt), __LINE__, _DPRINTK_FLAGS_NONE}

#define dynamic_pr_debug(fmt, ...)                                                        \
	do {                                                                                  \
		DEFINE_DYNAMIC_DEBUG_METADATA(__ddebug_site, fmt);                                \
		if (__builtin_expect(__ddebug_site.flags & _DPRINTK_FLAGS_PRINT, 0))               \
			__dynamic_pr_debug(&__ddebug_site, fmt, ##__VA_ARGS__);                       \
	} while (0)

struct device;
struct net_device;

__BEGIN_C
extern struct _ddebug __start___verbose[], __stop___verbose[];

__printf(2, 3) void __dynamic_pr_debug(struct _ddebug *descriptor, const char *fmt, ...);
__printf(3, 4) void __dynamic_dev_dbg(struct _ddebug *descriptor, const struct device *dev,
                                      const char *fmt, ...);

// Registers n descriptors of a module: 0 or -ENOMEM.
int ddebug_add_module(struct _ddebug *tab, unsigned int n, const char *name);
// Removes every table of the module: 0 or -ENOENT.
int ddebug_remove_module(const char *mod_name);
// Runs a list of queries separated by ';' or newlines (limited to one
// module when modname is given): the matches, or the last error.
int ddebug_exec_queries(char *query, const char *modname);
// The "dyndbg" parameter rules: for param "dyndbg" (or "<module>.dyndbg")
// runs val ("+p" when null) for the module and returns 0; on_err for any
// other parameter.
int ddebug_dyndbg_param_cb(char *param, char *val, const char *modname, int on_err);
// The module loader's handler for parameters it does not know.
int ddebug_dyndbg_module_param_cb(char *param, char *val, const char *module);
// The control file's contents ("dynamic_debug/control" once debugfs
// exists): the listing into buf (its length, or -EFBIG when it does not
// fit), and a write of a query list already copied in from the writer
// (the bytes taken, or an error).
ssize_t ddebug_control_read(char *buf, size_t size);
ssize_t ddebug_control_write(const char *buf, size_t len);
// Registers the image's call sites and applies the boot queries (the early
// initcall).
int dynamic_debug_init(void);
// The prefix of a message for the descriptor's flags into buf (64 bytes).
char *dynamic_emit_prefix(const struct _ddebug *descriptor, char *buf);
// Non-zero: the library reports its own steps ("dynamic_debug.verbose").
extern int ddebug_verbose;
__END_C
