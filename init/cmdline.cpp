// The boot command line: the early pass over the options that must act
// before the memory allocators exist, the handlers for the words that no
// kernel parameter claims (boot options, then the init program's arguments
// and environment), and the start-up code's own options.
#include <zorva/init.h>
#include <zorva/start.h>
#include <zorva/moduleparam.h>
#include <zorva/kstrtox.h>
#include <zorva/kernel.h>
#include <zorva/string.h>
#include <zorva/printk.h>
#include <zorva/errno.h>
#include <zorva/bug.h>
#include <zorva/list.h>
#include <zorva/memblock.h>
#include <zorva/mm_types.h>
#include <zorva/config.h>

extern "C" {
const char *init_argv[MAX_INIT_ARGS + 2] = {"init", nullptr};
const char *init_envp[MAX_INIT_ENVS + 2] = {"HOME=/", "TERM=zorva", nullptr};

// A word that did not fit into the vectors above: the start function panics
// with it once the consoles can show the message.
const char *boot_panic_kind;
const char *boot_panic_word;
}

namespace {

void __init record_boot_panic(const char *kind, const char *word)
{
	boot_panic_kind = kind;
	boot_panic_word = word;
}

// parse_args() cut the word into a name and a value by writing a NUL over
// the "=" (and, for a quoted value, dropping the opening quote). Puts the
// word back together as name=value and returns where the value now starts.
__init char *rejoin_word(char *param, char *val)
{
	if (!val)
		return nullptr;
	size_t len = strlen(param);
	if (val == param + len + 1) {
		val[-1] = '=';
		return val;
	}
	if (val == param + len + 2) {
		val[-2] = '=';
		memmove(val - 1, val, strlen(val) + 1);
		return val - 1;
	}
	BUG();
}

void __init add_init_arg(const char *word)
{
	unsigned int i = 1;

	while (init_argv[i])
		i++;
	if (i > MAX_INIT_ARGS) {
		record_boot_panic("init", word);
		return;
	}
	init_argv[i] = word;
}

// `name_len` covers the name and its "=": an entry for the same name is
// replaced, any other word is added.
void __init add_init_env(const char *word, size_t name_len)
{
	unsigned int i;

	for (i = 0; init_envp[i]; i++) {
		if (!strncmp(word, init_envp[i], name_len)) {
			init_envp[i] = word;
			return;
		}
	}
	if (i >= MAX_INIT_ENVS) {
		record_boot_panic("env", word);
		return;
	}
	init_envp[i] = word;
}

// The boot options in the style of the ordinary pass: the option text is a
// prefix of the word. Returns whether the word is consumed.
bool __init boot_option_claims(char *word)
{
	bool handled_early = false;

	for (const struct boot_option *p = __setup_start; p < __setup_end; p++) {
		size_t n = strlen(p->text);

		if (!param_name_equal_n(word, p->text, n))
			continue;
		if (p->early) {
			// The early pass has seen it; an ordinary option of the same name
			// may still want it too.
			if (word[n] == '\0' || word[n] == '=')
				handled_early = true;
			continue;
		}
		if (!p->handler) {
			printk(KERN_WARNING "Parameter %s is obsolete, ignored\n", p->text);
			return true;
		}
		if (p->handler(word + n))
			return true;
	}
	return handled_early;
}

} // namespace

extern "C" {

int __init boot_repair_env_string(char *param, char *val, const char *unused, void *arg)
{
	rejoin_word(param, val);
	return 0;
}

int __init boot_unknown_option(char *param, char *val, const char *unused, void *arg)
{
	val = rejoin_word(param, val);

	if (boot_option_claims(param))
		return 0;
	// A module parameter of a module that is not built in.
	size_t name_len = val ? (size_t)(val - 1 - param) : strlen(param);
	if (memchr(param, '.', name_len))
		return 0;
	if (boot_panic_kind)
		return 0;

	if (val)
		add_init_env(param, val - param);
	else
		add_init_arg(param);
	return 0;
}

int __init boot_set_init_arg(char *param, char *val, const char *unused, void *arg)
{
	if (boot_panic_kind)
		return 0;
	rejoin_word(param, val);
	add_init_arg(param);
	return 0;
}

int __init boot_early_option(char *param, char *val, const char *unused, void *arg)
{
	for (const struct boot_option *p = __setup_start; p < __setup_end; p++) {
		// "console=" also sets up an early console.
		bool match = (p->early && param_name_equal(param, p->text)) ||
		             (!strcmp(param, "console") && !strcmp(p->text, "earlycon"));
		if (match && p->handler && p->handler(val))
			printk(KERN_WARNING "Malformed early option '%s'\n", param);
	}
	return 0;
}

void __init parse_early_options_in(char *cmdline)
{
	parse_args("early options", cmdline, nullptr, 0, 0, 0, nullptr, boot_early_option);
}

// The architecture may run the early pass before the start function does;
// it runs once, on a copy, so that the line itself stays whole for the
// ordinary pass.
void __init parse_early_options(void)
{
	static char early_cmdline[COMMAND_LINE_SIZE] __initdata;
	static bool done __initdata;

	if (done)
		return;
	strlcpy(early_cmdline, cmdline_raw, COMMAND_LINE_SIZE);
	parse_early_options_in(early_cmdline);
	done = true;
}

} // extern "C"

// ---------------------------------------------------------------------------
// The start-up code's own options.

namespace {

int __init set_debug_loglevel(char *unused)
{
	console_loglevel = CONSOLE_LOGLEVEL_DEBUG;
	return 0;
}
early_param("debug", set_debug_loglevel);

int __init set_quiet_loglevel(char *unused)
{
	console_loglevel = CONSOLE_LOGLEVEL_QUIET;
	return 0;
}
early_param("quiet", set_quiet_loglevel);

int __init set_loglevel(char *val)
{
	int level;

	if (!val || kstrtoint(val, 0, &level))
		return -EINVAL;
	console_loglevel = level;
	return 0;
}
early_param("loglevel", set_loglevel);

// A new init program starts with none of the arguments given before it.
void __init clear_init_args(void)
{
	for (unsigned int i = 1; i <= MAX_INIT_ARGS; i++)
		init_argv[i] = nullptr;
}

int __init set_init_program(char *val)
{
	init_program = val;
	clear_init_args();
	return 1;
}
__setup("init=", set_init_program);

int __init set_initramfs_program(char *val)
{
	initramfs_program = val;
	clear_init_args();
	return 1;
}
__setup("rdinit=", set_initramfs_program);

int __init set_reset_devices(char *unused)
{
	reset_devices = 1;
	return 1;
}
__setup("reset_devices", set_reset_devices);

// The list outlives the init memory, so entries come from boot memory.
int __init add_initcall_blacklist(char *val)
{
	char *item = val;

	for (;;) {
		char *comma = strchr(item, ',');
		size_t len = comma ? (size_t)(comma - item) : strlen(item);
		struct initcall_blacklist_entry *entry =
			(struct initcall_blacklist_entry *)memblock_virt_alloc_try_nid(
				sizeof(*entry), 0, 0, BOOTMEM_ALLOC_ACCESSIBLE, NUMA_NO_NODE);
		char *name = (char *)memblock_virt_alloc_try_nid(len + 1, 0, 0,
		                                                 BOOTMEM_ALLOC_ACCESSIBLE, NUMA_NO_NODE);
		if (!entry || !name)
			break;
		memcpy(name, item, len);
		name[len] = '\0';
		entry->name = name;
		list_add_tail(&entry->next, &initcall_blacklist);
		if (!comma)
			break;
		item = comma + 1;
	}
	return 1;
}
__setup("initcall_blacklist=", add_initcall_blacklist);

int __init set_rodata_protect(char *val)
{
	bool protect;

	if (!kstrtobool(val, &protect))
		rodata_protect = protect;
	return 1;
}
__setup("rodata=", set_rodata_protect);

// The filter bits take bits 2-10 of an address space's flags.
int __init set_coredump_filter(char *val)
{
	unsigned long long filter;

	if (!kstrtoull(val, 0, &filter))
		default_dump_filter = (filter & 0x1ff) << 2;
	return 1;
}
__setup("coredump_filter=", set_coredump_filter);

} // namespace
