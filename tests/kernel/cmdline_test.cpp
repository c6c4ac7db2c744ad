// The boot command line: what the start function made of this boot's
// command line (the words are in suites.cmake), the init program's vectors,
// boot options in both passes, and the start-up code's own options.
#define MODULE_PARAM_PREFIX "ktestcl."
#include "ktest.h"
#include "log_capture.h"
#include <zorva/init.h>
#include <zorva/start.h>
#include <zorva/moduleparam.h>
#include <zorva/kernel.h>
#include <zorva/list.h>
#include <zorva/mm_types.h>
#include <zorva/sprintf.h>
#include <zorva/errno.h>
#include <zorva/err.h>

namespace {

// --- Boot options of the test image --------------------------------------

const char *early_values[8];
int early_calls;

// Well formed unless the value is "bad".
int ktest_early_handler(char *val)
{
	early_values[early_calls++ % ARRAY_SIZE(early_values)] = val;
	return val && !strcmp(val, "bad");
}
early_param("ktest_early", ktest_early_handler);

const char *earlycon_value;

// Stands beside the early console's own handler: sees every "earlycon" call.
int ktest_earlycon_handler(char *val)
{
	earlycon_value = val;
	return 0;
}
early_param("earlycon", ktest_earlycon_handler);

const char *claimed_value;
int claim_calls;

int ktest_claim_handler(char *val)
{
	claimed_value = val;
	claim_calls++;
	return 1;
}
__setup("ktest_claim=", ktest_claim_handler);

int decline_calls;

int ktest_decline_handler(char *val)
{
	decline_calls++;
	return 0;
}
__setup("ktest_decline", ktest_decline_handler);

__obsolete_setup("ktest_gone=");

int knob;
module_param(knob, int, 0);
int ktest_boot_core;
core_param(ktest_boot_core, ktest_boot_core, int, 0);

// --- Saving and restoring what the handlers change -----------------------

struct boot_state {
	const char *argv[MAX_INIT_ARGS + 2];
	const char *envp[MAX_INIT_ENVS + 2];
	const char *panic_kind, *panic_word;
	int loglevel;
	char *init_program, *initramfs_program;
	bool rodata_protect;
	int reset_devices;
	unsigned long dump_filter;
	struct list_head *blacklist_tail;

	void save()
	{
		memcpy(argv, init_argv, sizeof(argv));
		memcpy(envp, init_envp, sizeof(envp));
		panic_kind = boot_panic_kind;
		panic_word = boot_panic_word;
		loglevel = console_loglevel;
		init_program = ::init_program;
		initramfs_program = ::initramfs_program;
		rodata_protect = ::rodata_protect;
		reset_devices = ::reset_devices;
		dump_filter = default_dump_filter;
		blacklist_tail = initcall_blacklist.prev;
	}

	void restore()
	{
		memcpy(init_argv, argv, sizeof(argv));
		memcpy(init_envp, envp, sizeof(envp));
		boot_panic_kind = panic_kind;
		boot_panic_word = panic_word;
		console_loglevel = loglevel;
		::init_program = init_program;
		::initramfs_program = initramfs_program;
		::rodata_protect = rodata_protect;
		::reset_devices = reset_devices;
		default_dump_filter = dump_filter;
		// Entries added by a test are dropped again (boot memory is not
		// freed, they are only unlinked).
		blacklist_tail->next = &initcall_blacklist;
		initcall_blacklist.prev = blacklist_tail;
	}
};

// A saved state and clean vectors for the duration of one test case.
struct clean_vectors {
	boot_state saved;

	clean_vectors()
	{
		saved.save();
		memset(init_argv, 0, sizeof(init_argv));
		memset(init_envp, 0, sizeof(init_envp));
		init_argv[0] = "init";
		init_envp[0] = "HOME=/";
		init_envp[1] = "TERM=zorva";
		boot_panic_kind = boot_panic_word = nullptr;
	}
	~clean_vectors() { saved.restore(); }
};

// The ordinary pass of the start function over `line`, then the pass over
// what follows "--".
void boot_pass(char *line)
{
	char *rest = parse_args("Booting kernel", line, __start___param,
	                        __stop___param - __start___param, -1, -1, nullptr,
	                        boot_unknown_option);
	if (rest && !IS_ERR(rest))
		parse_args("Setting init args", rest, nullptr, 0, -1, -1, nullptr, boot_set_init_arg);
}

bool vector_is(const char *const *vec, const char *const *want, size_t n)
{
	for (size_t i = 0; i < n; i++)
		if (!vec[i] || strcmp(vec[i], want[i]))
			return false;
	return !vec[n];
}

void expect_vector(struct ktest *t, const char *what, const char *const *vec,
                   const char *const *want, size_t n)
{
	if (vector_is(vec, want, n))
		return;
	char shown[512];
	int len = 0;
	for (size_t i = 0; vec[i] && len < (int)sizeof(shown) - 64; i++)
		len += snprintf(shown + len, sizeof(shown) - len, "'%s' ", vec[i]);
	shown[len] = '\0';
	ktest_fail(t, __FILE__, __LINE__, "%s is %s", what, shown);
}

#define EXPECT_ARGV(t, ...)                                                            \
	do {                                                                               \
		static const char *const __want[] = {__VA_ARGS__};                             \
		expect_vector(t, "init_argv", init_argv, __want, ARRAY_SIZE(__want));          \
	} while (0)
#define EXPECT_ENVP(t, ...)                                                            \
	do {                                                                               \
		static const char *const __want[] = {__VA_ARGS__};                             \
		expect_vector(t, "init_envp", init_envp, __want, ARRAY_SIZE(__want));          \
	} while (0)

bool envp_has_prefix(const char *prefix)
{
	for (unsigned i = 0; init_envp[i]; i++)
		if (!strncmp(init_envp[i], prefix, strlen(prefix)))
			return true;
	return false;
}

bool line_has_word(const char *line, const char *word)
{
	size_t n = strlen(word);
	for (const char *p = line; *p; p++)
		if ((p == line || p[-1] == ' ') && !strncmp(p, word, n) && (p[n] == ' ' || !p[n]))
			return true;
	return false;
}

bool blacklisted(const char *name)
{
	struct initcall_blacklist_entry *entry;
	list_for_each_entry(entry, &initcall_blacklist, next)
		if (!strcmp(entry->name, name))
			return true;
	return false;
}

// --- This boot's command line --------------------------------------------

void boot_line_results(struct ktest *t)
{
	if (!line_has_word(cmdline_raw, "ktest_claim=boot")) {
		ktest_fail(t, __FILE__, __LINE__, "boot with the words suites.cmake gives this suite");
		return;
	}
	// The early pass ran once, on a copy: the line itself stayed whole.
	KT_EXPECT_EQ(t, early_calls, 1);
	KT_EXPECT_STREQ(t, early_values[0], "boot");
	KT_EXPECT_STREQ(t, earlycon_value, "pl011,0x9000000");
	parse_early_options();
	KT_EXPECT_EQ(t, early_calls, 1);

	// Parameters, boot options and the start-up code's options.
	KT_EXPECT_EQ(t, knob, 9);
	KT_EXPECT_EQ(t, ktest_boot_core, 5);
	KT_EXPECT_EQ(t, claim_calls, 1);
	KT_EXPECT_STREQ(t, claimed_value, "boot");
	KT_EXPECT_STREQ(t, init_program, "/sbin/ktest");
	KT_EXPECT(t, blacklisted("fn_a") && blacklisted("fn_b"));
	KT_EXPECT_EQ(t, default_dump_filter, 0x7fc);
	KT_EXPECT_EQ(t, reset_devices, 1);
	KT_EXPECT(t, !rodata_protect);

	// Unclaimed words, and what follows "--", went to the init program.
	EXPECT_ARGV(t, "init", "nosuchflag", "after1", "k=v");
	KT_EXPECT(t, envp_has_prefix("HOME=/") && envp_has_prefix("TERM=zorva"));
	KT_EXPECT(t, envp_has_prefix("foo=baz") && !envp_has_prefix("foo=bar"));
	KT_EXPECT(t, envp_has_prefix("qv=a b"));
	static const char *const consumed[] = {"earlycon", "ktest_early", "ktest_claim", "knob",
	                                       "ktestcl.", "ktest_boot_core", "otherdrv.", "init=",
	                                       "initcall_blacklist", "coredump_filter", "rodata",
	                                       "reset_devices"};
	for (const char *prefix : consumed)
		if (envp_has_prefix(prefix))
			ktest_fail(t, __FILE__, __LINE__, "'%s...' reached the environment", prefix);
	KT_EXPECT(t, !boot_panic_kind);
}

// --- The init program's vectors ------------------------------------------

void unclaimed_words_go_to_init(struct ktest *t)
{
	clean_vectors state;
	char line[] = "foo=bar nosuchflag mod.param=1 foo=baz q=\"x y\" -dash HOME=/root path=/a.b "
	              "fo=1 \"two words\" empty=";
	boot_pass(line);
	EXPECT_ARGV(t, "init", "nosuchflag", "-dash", "two words");
	EXPECT_ENVP(t, "HOME=/root", "TERM=zorva", "foo=baz", "q=x y", "path=/a.b", "fo=1", "empty=");
	KT_EXPECT(t, !boot_panic_kind);
}

void boot_options_in_the_ordinary_pass(struct ktest *t)
{
	clean_vectors state;
	char line[] = "ktest-claim=v1 ktest_decline ktest_declinex ktest_gone=1 ktest_early=3 "
	              "ktest_early ktest_earlyx";
	int early_before = early_calls;

	claim_calls = decline_calls = 0;
	ktest_log::start();
	boot_pass(line);
	ktest_log::stop();
	KT_EXPECT_EQ(t, claim_calls, 1);
	KT_EXPECT_STREQ(t, claimed_value, "v1");
	KT_EXPECT_EQ(t, decline_calls, 2);
	KT_EXPECT(t, ktest_log::contains("Parameter ktest_gone= is obsolete, ignored\n"));
	// Early options are not run again, and a word they do not match exactly
	// is not theirs.
	KT_EXPECT_EQ(t, early_calls, early_before);
	EXPECT_ARGV(t, "init", "ktest_decline", "ktest_declinex", "ktest_earlyx");
	EXPECT_ENVP(t, "HOME=/", "TERM=zorva");
}

void too_many_words_defer_a_panic(struct ktest *t)
{
	static char args[MAX_INIT_ARGS + 2][8];
	static char envs[MAX_INIT_ENVS + 2][16];
	{
		clean_vectors state;
		for (int i = 0; i < MAX_INIT_ARGS; i++) {
			snprintf(args[i], sizeof(args[i]), "a%d", i);
			boot_unknown_option(args[i], nullptr, "Booting kernel", nullptr);
		}
		KT_EXPECT(t, !boot_panic_kind);
		KT_EXPECT_STREQ(t, init_argv[MAX_INIT_ARGS], "a31");
		strcpy(args[MAX_INIT_ARGS], "over");
		boot_unknown_option(args[MAX_INIT_ARGS], nullptr, "Booting kernel", nullptr);
		KT_EXPECT_STREQ(t, boot_panic_kind, "init");
		KT_EXPECT_STREQ(t, boot_panic_word, "over");
		KT_EXPECT(t, !init_argv[MAX_INIT_ARGS + 1]);
		// Once a panic is recorded, further words change nothing.
		char more[] = "later env=1";
		boot_pass(more);
		KT_EXPECT_STREQ(t, boot_panic_word, "over");
		KT_EXPECT(t, !envp_has_prefix("env="));
	}
	{
		clean_vectors state;
		// Two entries are there from the start.
		for (int i = 0; i < MAX_INIT_ENVS - 2; i++) {
			snprintf(envs[i], sizeof(envs[i]), "e%d=x", i);
			envs[i][strlen(envs[i]) - 2] = '\0';
			boot_unknown_option(envs[i], envs[i] + strlen(envs[i]) + 1, "Booting kernel", nullptr);
		}
		KT_EXPECT(t, !boot_panic_kind);
		// Replacing an entry needs no room.
		char replace[] = "e5=new";
		boot_pass(replace);
		KT_EXPECT(t, !boot_panic_kind);
		KT_EXPECT_STREQ(t, init_envp[7], "e5=new");
		char extra[] = "extra=1";
		boot_pass(extra);
		KT_EXPECT_STREQ(t, boot_panic_kind, "env");
		KT_EXPECT_STREQ(t, boot_panic_word, "extra=1");
		KT_EXPECT(t, !init_envp[MAX_INIT_ENVS]);
	}
}

void words_after_double_dash_go_to_init_only(struct ktest *t)
{
	{
		clean_vectors state;
		char line[] = "x=1 nosuch -- after k=v \"q r\" ktest_claim=no knob=1";
		claim_calls = 0;
		boot_pass(line);
		EXPECT_ARGV(t, "init", "nosuch", "after", "k=v", "q r", "ktest_claim=no", "knob=1");
		EXPECT_ENVP(t, "HOME=/", "TERM=zorva", "x=1");
		KT_EXPECT_EQ(t, claim_calls, 0);
	}
	{
		clean_vectors state;
		char line[] = "after";
		boot_panic_kind = "init";
		boot_set_init_arg(line, nullptr, nullptr, nullptr);
		EXPECT_ARGV(t, "init");
	}
}

void repairing_split_words(struct ktest *t)
{
	char plain[] = "name\0value";
	boot_repair_env_string(plain, plain + 5, nullptr, nullptr);
	KT_EXPECT_STREQ(t, plain, "name=value");

	// A quoted value starts two bytes after the name and moves down one.
	char quoted[] = "name\0\"va lue";
	boot_repair_env_string(quoted, quoted + 6, nullptr, nullptr);
	KT_EXPECT_STREQ(t, quoted, "name=va lue");

	char bare[] = "flag";
	boot_repair_env_string(bare, nullptr, nullptr, nullptr);
	KT_EXPECT_STREQ(t, bare, "flag");

	// As the unknown-word handler of a pass, it leaves the line readable
	// word by word.
	char line[] = "a=1 b=\"2 3\" c";
	parse_args("t", line, nullptr, 0, 0, 0, nullptr, boot_repair_env_string);
	KT_EXPECT_STREQ(t, line, "a=1");
	KT_EXPECT_STREQ(t, line + 4, "b=2 3");
}

// --- Early options -------------------------------------------------------

void early_options(struct ktest *t)
{
	clean_vectors state;
	char line[] = "ktest_early=1 ktest-early=2 console=ktest0 loglevel=6 loglevel=abc loglevel "
	              "ktest_early=bad nosuch=1";
	early_calls = 0;
	earlycon_value = nullptr;
	ktest_log::start();
	parse_early_options_in(line);
	ktest_log::stop();
	KT_EXPECT_EQ(t, early_calls, 3);
	KT_EXPECT_STREQ(t, early_values[0], "1");
	KT_EXPECT_STREQ(t, early_values[1], "2");
	KT_EXPECT_STREQ(t, earlycon_value, "ktest0");
	KT_EXPECT_EQ(t, console_loglevel, 6);
	KT_EXPECT_EQ(t, ktest_log::count("Malformed early option 'loglevel'\n"), 2);
	KT_EXPECT_EQ(t, ktest_log::count("Malformed early option 'ktest_early'\n"), 1);
	KT_EXPECT(t, !ktest_log::contains("nosuch"));
	EXPECT_ARGV(t, "init");
	EXPECT_ENVP(t, "HOME=/", "TERM=zorva");

	// The handlers run in command-line order: the last word wins.
	static const struct {
		const char *line;
		int level;
	} levels[] = {
		{"quiet loglevel=7", 7}, {"loglevel=7 quiet", 4}, {"debug", 10}, {"loglevel=0x3", 3},
	};
	for (const auto &c : levels) {
		char buf[32];
		strlcpy(buf, c.line, sizeof(buf));
		parse_early_options_in(buf);
		KT_EXPECT_EQ(t, console_loglevel, c.level);
	}
}

// --- The start-up code's options -----------------------------------------

void startup_options(struct ktest *t)
{
	clean_vectors state;
	char line[] = "a0 init=/bin/ktest a1 rdinit=/ktest-rd a2 reset_devices "
	              "initcall_blacklist=f1,f2,f3 rodata=off coredump_filter=0x3ff";
	reset_devices = 0;
	rodata_protect = true;
	boot_pass(line);
	KT_EXPECT_STREQ(t, init_program, "/bin/ktest");
	KT_EXPECT_STREQ(t, initramfs_program, "/ktest-rd");
	EXPECT_ARGV(t, "init", "a2");
	EXPECT_ENVP(t, "HOME=/", "TERM=zorva");
	KT_EXPECT_EQ(t, reset_devices, 1);
	KT_EXPECT(t, blacklisted("f1") && blacklisted("f2") && blacklisted("f3"));
	KT_EXPECT(t, !rodata_protect);
	KT_EXPECT_EQ(t, default_dump_filter, 0x7fc);

	char more[] = "rodata=on coredump_filter=junk coredump_filter=0x1";
	boot_pass(more);
	KT_EXPECT(t, rodata_protect);
	KT_EXPECT_EQ(t, default_dump_filter, 0x4);
	char junk[] = "coredump_filter=junk";
	boot_pass(junk);
	KT_EXPECT_EQ(t, default_dump_filter, 0x4);
}

void init_option_clears_a_full_argument_list(struct ktest *t)
{
	clean_vectors state;
	static char words[MAX_INIT_ARGS][8];
	for (int i = 0; i < MAX_INIT_ARGS; i++) {
		snprintf(words[i], sizeof(words[i]), "w%d", i);
		boot_unknown_option(words[i], nullptr, nullptr, nullptr);
	}
	char line[] = "init=/x";
	boot_pass(line);
	for (int i = 0; i < MAX_INIT_ARGS - 1; i++)
		boot_unknown_option(words[i], nullptr, nullptr, nullptr);
	// Nothing of the list before init= is left, and all fit.
	KT_EXPECT(t, !boot_panic_kind);
	KT_EXPECT_STREQ(t, init_argv[MAX_INIT_ARGS - 1], "w30");
	KT_EXPECT(t, !init_argv[MAX_INIT_ARGS]);
}

} // namespace

KTEST_SUITE(cmdline, "cmdline",
	KTEST_CASE(boot_line_results),
	KTEST_CASE(unclaimed_words_go_to_init),
	KTEST_CASE(boot_options_in_the_ordinary_pass),
	KTEST_CASE(too_many_words_defer_a_panic),
	KTEST_CASE(words_after_double_dash_go_to_init_only),
	KTEST_CASE(repairing_split_words),
	KTEST_CASE(early_options),
	KTEST_CASE(startup_options),
	KTEST_CASE(init_option_clears_a_full_argument_list));
