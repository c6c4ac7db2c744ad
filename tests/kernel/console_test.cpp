// Consoles: log levels, registration rules, preferred consoles, the boot
// console hand-over, log replay, the console lock and suspension.
#include "ktest.h"
#include "log_fixture.h"
#include <zorva/printk.h>
#include <zorva/init.h>
#include <zorva/errno.h>
#include <zorva/sprintf.h>

namespace {

alignas(8) char ring[32768];
test_console tc_a, tc_b, tc_c, tc_d, tc_e;

void console_log_levels(struct ktest *t)
{
	isolated_log iso(ring, sizeof(ring));
	test_console_init(&tc_a, "ktl", -1, 0);
	register_console(&tc_a.con);
	KT_EXPECT(t, console_listed(&tc_a.con));
	KT_EXPECT(t, text_contains(tc_a.out, "console [ktl0] enabled\n"));

	printk(KERN_ERR "below the level\n");
	printk(KERN_DEBUG "equal to the level\n");
	console_loglevel = 4;
	printk(KERN_WARNING "at level four\n");
	printk(KERN_ERR "under level four\n");
	ignore_loglevel = true;
	printk(KERN_DEBUG "shown with ignore_loglevel\n");

	KT_EXPECT(t, text_contains(tc_a.out, "] below the level\n"));
	KT_EXPECT(t, !text_contains(tc_a.out, "equal to the level"));
	KT_EXPECT(t, !text_contains(tc_a.out, "at level four"));
	KT_EXPECT(t, text_contains(tc_a.out, "] under level four\n"));
	KT_EXPECT(t, text_contains(tc_a.out, "] shown with ignore_loglevel\n"));

	// Stopped consoles get nothing until started again.
	console_stop(&tc_a.con);
	printk(KERN_ERR "while stopped\n");
	console_start(&tc_a.con);
	printk(KERN_ERR "after start\n");
	KT_EXPECT(t, !text_contains(tc_a.out, "while stopped"));
	KT_EXPECT(t, text_contains(tc_a.out, "] after start\n"));
}

void registration_without_preferred(struct ktest *t)
{
	struct console *order[4] = {};
	int n = 0, lookup_index = -1;
	struct tty_driver *driver = nullptr;
	int second_unregister = 0;
	short d_flags = 0;

	{
		isolated_log iso(ring, sizeof(ring));
		test_console_init(&tc_a, "kta", -1, 0);
		test_console_init(&tc_b, "ktb", -1, 0);
		test_console_init(&tc_c, "ktfail", -1, 0, TC_SETUP);
		tc_c.setup_result = -ENODEV;
		test_console_init(&tc_d, "ktdev", 2, 0, TC_DEVICE);
		test_console_init(&tc_e, "ktlate", -1, 0, TC_SETUP | TC_DEVICE);

		register_console(&tc_a.con);
		register_console(&tc_b.con);
		register_console(&tc_c.con); // setup fails: not linked
		register_console(&tc_d.con); // first with a device: the console device
		register_console(&tc_e.con); // a console device was chosen: not enabled
		register_console(&tc_a.con); // twice: refused

		struct console *con;
		for_each_console(con) {
			if (n < 4)
				order[n] = con;
			n++;
		}
		driver = console_tty_lookup(&lookup_index);
		d_flags = tc_d.con.flags;

		KT_EXPECT_EQ(t, tc_a.con.index, 0);
		KT_EXPECT_EQ(t, tc_c.setup_calls, 1);
		KT_EXPECT_EQ(t, tc_e.setup_calls, 0);
		KT_EXPECT(t, !(tc_e.con.flags & CONF_ENABLED));
		KT_EXPECT(t, text_contains(tc_d.out, "console 'kta0' already registered\n"));

		// Removing the console device hands the role to the new head.
		KT_EXPECT_EQ(t, unregister_console(&tc_d.con), 0);
		KT_EXPECT(t, console_drivers == &tc_a.con);
		KT_EXPECT(t, tc_a.con.flags & CONF_DEVICE);
		KT_EXPECT(t, !(tc_d.con.flags & CONF_ENABLED));
		second_unregister = unregister_console(&tc_d.con);
	}
	KT_EXPECT_EQ(t, n, 3);
	KT_EXPECT(t, order[0] == &tc_d.con && order[1] == &tc_a.con && order[2] == &tc_b.con);
	KT_EXPECT_EQ(t, d_flags & (CONF_DEVICE | CONF_ENABLED), CONF_DEVICE | CONF_ENABLED);
	KT_EXPECT(t, driver == (struct tty_driver *)&tc_d.con);
	KT_EXPECT_EQ(t, lookup_index, 2);
	KT_EXPECT_EQ(t, second_unregister, 1);
}

struct option_case {
	const char *value;
	const char *name;
	int index;
	const char *options;
};

void console_option(struct ktest *t)
{
	static const option_case cases[] = {
		{"ttyS1", "ttyS", 1, nullptr},
		{"3", "ttyS", 3, nullptr},
		{"ttyAMA0,115200n8", "ttyAMA", 0, "115200n8"},
		{"hvc", "hvc", 0, nullptr},
		{"netcon12,opt,more", "netcon", 12, "opt,more"},
		{"abcdefghijklmnopqrstuvwxyz0", "abcdefghijklmno", 0, nullptr},
	};
	static char values[ARRAY_SIZE(cases)][40];
	isolated_log iso(ring, sizeof(ring));

	for (size_t i = 0; i < ARRAY_SIZE(cases); i++) {
		const option_case &c = cases[i];
		strlcpy(values[i], c.value, sizeof(values[i]));
		console_set_on_cmdline = 0;
		KT_EXPECT_EQ(t, console_option_setup(values[i]), 1);
		const struct preferred_console &p = preferred_consoles[i];
		bool options_ok = c.options ? p.options && !strcmp(p.options, c.options) : !p.options;
		if (strcmp(p.name, c.name) || p.index != c.index || !options_ok ||
		    preferred_console_slot != (int)i || console_set_on_cmdline != 1)
			ktest_fail(t, __FILE__, __LINE__, "\"%s\": name \"%s\" index %d options \"%s\"",
			           c.value, p.name, p.index, p.options ? p.options : "(none)");
	}

	// The same name and index again only becomes the preferred entry.
	KT_EXPECT_EQ(t, console_add_preferred("ttyS", 1, nullptr), 0);
	KT_EXPECT_EQ(t, preferred_console_slot, 0);
	KT_EXPECT_EQ(t, console_add_preferred("x", 7, nullptr), 0);
	KT_EXPECT_EQ(t, console_add_preferred("y", 8, nullptr), 0);
	KT_EXPECT_EQ(t, preferred_console_slot, 7);
	KT_EXPECT_EQ(t, console_add_preferred("z", 9, nullptr), -7);
	KT_EXPECT_EQ(t, preferred_console_slot, 7);
}

int match_alias(struct console *c, char *name, int idx, char *options)
{
	return strcmp(name, "alias") ? -ENODEV : 0;
}

void preferred_console_matching(struct ktest *t)
{
	static char opts[] = "115200n8";
	isolated_log iso(ring, sizeof(ring));

	// "ttyS1": a "ttyS" console with any index takes index 1 and becomes
	// the console device; one with index 0 does not match.
	KT_EXPECT_EQ(t, console_add_preferred("ktp", 1, opts), 0);
	test_console_init(&tc_a, "ktp", 0, 0, TC_SETUP);
	test_console_init(&tc_b, "ktp", -1, 0, TC_SETUP);
	register_console(&tc_a.con);
	register_console(&tc_b.con);
	KT_EXPECT(t, !console_listed(&tc_a.con));
	KT_EXPECT_EQ(t, tc_a.setup_calls, 0);
	KT_EXPECT(t, console_listed(&tc_b.con));
	KT_EXPECT_EQ(t, tc_b.con.index, 1);
	KT_EXPECT_STREQ(t, tc_b.setup_options, "115200n8");
	KT_EXPECT_EQ(t, tc_b.con.flags & (CONF_ENABLED | CONF_DEVICE), CONF_ENABLED | CONF_DEVICE);

	// A console's own match operation can take an entry of another name.
	KT_EXPECT_EQ(t, console_add_preferred("alias", 4, nullptr), 0);
	test_console_init(&tc_c, "ktother", 5, 0);
	tc_c.con.match = match_alias;
	register_console(&tc_c.con);
	KT_EXPECT(t, console_drivers == &tc_c.con);
	KT_EXPECT(t, tc_c.con.flags & CONF_DEVICE);
	KT_EXPECT(t, !(tc_b.con.flags & CONF_DEVICE));

	// A preferred console whose setup fails stays out.
	KT_EXPECT_EQ(t, console_add_preferred("ktbad", 0, nullptr), 0);
	test_console_init(&tc_d, "ktbad", -1, 0, TC_SETUP);
	tc_d.setup_result = -EIO;
	register_console(&tc_d.con);
	KT_EXPECT(t, !console_listed(&tc_d.con));
	KT_EXPECT_EQ(t, tc_d.setup_calls, 1);
}

void boot_console_handover(struct ktest *t)
{
	bool boot_listed_after, late_boot_listed;
	short real_flags;

	{
		isolated_log iso(ring, sizeof(ring));
		printk(KERN_ERR "history line\n");
		test_console_init(&tc_a, "ktboot", -1, CONF_BOOT | CONF_PRINT_BUFFER);
		register_console(&tc_a.con);
		// The boot console replays the history.
		KT_EXPECT(t, text_contains(tc_a.out, "] history line\n"));
		KT_EXPECT(t, text_contains(tc_a.out, "bootconsole [ktboot0] enabled\n"));

		test_console_init(&tc_b, "ktreal", -1, CONF_PRINT_BUFFER, TC_DEVICE);
		register_console(&tc_b.con);
		boot_listed_after = console_listed(&tc_a.con);
		real_flags = tc_b.con.flags;
		// The boot console showed the history already: no replay.
		KT_EXPECT(t, !text_contains(tc_b.out, "history line"));
		KT_EXPECT(t, text_contains(tc_a.out, "console [ktreal0] enabled\n"));
		KT_EXPECT(t, text_contains(tc_b.out, "bootconsole [ktboot0] disabled\n"));

		test_console_init(&tc_c, "ktboot2", -1, CONF_BOOT);
		register_console(&tc_c.con);
		late_boot_listed = console_listed(&tc_c.con);
		KT_EXPECT(t, text_contains(tc_b.out, "Too late to register bootconsole ktboot2-1\n"));
	}
	KT_EXPECT(t, !boot_listed_after);
	KT_EXPECT(t, !(tc_a.con.flags & CONF_ENABLED));
	KT_EXPECT_EQ(t, real_flags & (CONF_DEVICE | CONF_ENABLED | CONF_PRINT_BUFFER),
	             CONF_DEVICE | CONF_ENABLED);
	KT_EXPECT(t, !late_boot_listed);

	// With "keep_bootcon" the boot console stays.
	{
		isolated_log iso(ring, sizeof(ring));
		keep_bootcon = 1;
		test_console_init(&tc_a, "ktboot", -1, CONF_BOOT);
		test_console_init(&tc_b, "ktreal", -1, 0, TC_DEVICE);
		register_console(&tc_a.con);
		register_console(&tc_b.con);
		boot_listed_after = console_listed(&tc_a.con);
	}
	KT_EXPECT(t, boot_listed_after);
}

void replay_on_registration(struct ktest *t)
{
	isolated_log iso(ring, sizeof(ring));
	test_console_init(&tc_a, "ktold", -1, 0);
	register_console(&tc_a.con);
	printk(KERN_ERR "replay one\n");
	u64 second_seq = log_next_seqnum;
	u32 second_idx = log_next_idx;
	printk(KERN_ERR "replay two\n");
	printk(KERN_ERR "replay three\n");

	// The replay starts at the syslog reader's position.
	syslog_read_seqnum = second_seq;
	syslog_read_idx = second_idx;
	test_console_clear(&tc_a);
	test_console_init(&tc_b, "ktnew", -1, CONF_PRINT_BUFFER);
	register_console(&tc_b.con);

	KT_EXPECT(t, !text_contains(tc_b.out, "replay one"));
	KT_EXPECT(t, text_contains(tc_b.out, "] replay two\n"));
	KT_EXPECT(t, text_contains(tc_b.out, "] replay three\n"));
	// The other console receives none of the replay.
	KT_EXPECT(t, !text_contains(tc_a.out, "replay"));
	KT_EXPECT(t, text_contains(tc_a.out, "console [ktnew0] enabled\n"));
}

void console_lock_holder_prints(struct ktest *t)
{
	isolated_log iso(ring, sizeof(ring));
	test_console_init(&tc_a, "ktlock", -1, 0);
	register_console(&tc_a.con);

	console_lock();
	KT_EXPECT(t, console_is_locked());
	KT_EXPECT_EQ(t, console_trylock(), 0);
	printk(KERN_ERR "stored while held\n");
	KT_EXPECT(t, !text_contains(tc_a.out, "stored while held"));
	console_unlock();
	KT_EXPECT(t, !console_is_locked());
	KT_EXPECT(t, text_contains(tc_a.out, "] stored while held\n"));

	KT_EXPECT(t, console_trylock());
	KT_EXPECT(t, console_is_locked());
	console_unlock();

	// At a panic the records are printed even though the lock is held.
	console_lock();
	printk(KERN_ERR "held at the panic\n");
	console_panic_flush();
	KT_EXPECT(t, text_contains(tc_a.out, "] held at the panic\n"));
	KT_EXPECT(t, console_trylock());
	console_unlock();
}

int unblank_calls;
void count_unblank(void) { unblank_calls++; }

void console_unblank(struct ktest *t)
{
	isolated_log iso(ring, sizeof(ring));
	test_console_init(&tc_a, "ktunb", -1, 0);
	test_console_init(&tc_b, "ktunb", 1, 0);
	tc_a.con.unblank = count_unblank;
	tc_b.con.unblank = count_unblank;
	register_console(&tc_a.con);
	register_console(&tc_b.con);
	console_stop(&tc_b.con);
	unblank_calls = 0;

	// Only enabled consoles are unblanked; the lock is released after.
	console_unblank_all();
	KT_EXPECT_EQ(t, unblank_calls, 1);
	KT_EXPECT(t, !console_is_locked());
	KT_EXPECT(t, console_trylock());
	console_unlock();
}

// Records overwritten before the consoles printed them are reported once in
// front of the next printed line.
void dropped_records_notice(struct ktest *t)
{
	alignas(8) static char small[512];
	u64 dropped;
	unsigned int first_kept;
	char notice[64], line[64];

	{
		isolated_log iso(small, sizeof(small));
		test_console_init(&tc_a, "ktdrop", -1, 0);
		register_console(&tc_a.con);
		test_console_clear(&tc_a);
		KT_EXPECT(t, console_trylock());
		for (int i = 0; i < 12; i++)
			printk(KERN_ERR "overwritten line number %02d\n", i);
		dropped = log_first_seqnum - console_next_seqnum;
		first_kept = 12 - (unsigned int)(log_next_seqnum - log_first_seqnum);
		console_unlock();
	}
	snprintf(notice, sizeof(notice), "** %u printk messages dropped ** [", (unsigned)dropped);
	snprintf(line, sizeof(line), "] overwritten line number %02u\n", first_kept);
	KT_EXPECT(t, dropped > 0);
	// The notice starts the output, in front of the oldest kept record.
	KT_EXPECT(t, !strncmp(tc_a.out, notice, strlen(notice)));
	const char *after = strchr(tc_a.out, ']');
	KT_EXPECT(t, after && !strncmp(after, line, strlen(line)));
	KT_EXPECT_EQ(t, count_occurrences(tc_a.out, "dropped"), 1);
}

void console_suspend_resume(struct ktest *t)
{
	isolated_log iso(ring, sizeof(ring));
	test_console_init(&tc_a, "ktsusp", -1, 0);
	register_console(&tc_a.con);

	consoles_suspend();
	KT_EXPECT(t, text_contains(tc_a.out, "] Suspending console(s) (use no_console_suspend to debug)\n"));
	printk(KERN_ERR "while suspended\n");
	KT_EXPECT_EQ(t, console_trylock(), 0);
	KT_EXPECT(t, !text_contains(tc_a.out, "while suspended"));
	consoles_resume();
	KT_EXPECT(t, text_contains(tc_a.out, "] while suspended\n"));

	// "no_console_suspend": the consoles keep printing.
	console_suspend_enabled = false;
	test_console_clear(&tc_a);
	consoles_suspend();
	printk(KERN_ERR "not suspended\n");
	consoles_resume();
	KT_EXPECT(t, !text_contains(tc_a.out, "Suspending"));
	KT_EXPECT(t, text_contains(tc_a.out, "] not suspended\n"));
}

void extended_console(struct ktest *t)
{
	isolated_log iso(ring, sizeof(ring));
	test_console_init(&tc_a, "ktext", -1, CONF_EXTENDED);
	test_console_init(&tc_b, "kttext", -1, 0);
	register_console(&tc_b.con);
	register_console(&tc_a.con);
	KT_EXPECT_EQ(t, ext_console_count, 1);
	KT_EXPECT(t, text_contains(tc_b.out, "] printk: continuation disabled due to ext consoles, expect more fragments in /dev/kmsg\n"));

	static const char dict[] = "K=v";
	u64 seq = log_next_seqnum;
	u32 idx = log_next_idx;
	test_console_clear(&tc_a);
	printk_emit(0, 3, dict, 3, "a\\b");
	char want[64];
	snprintf(want, sizeof(want), "3,%llu,%llu,-;a\\x5cb\n K=v\n", seq,
	         log_record_at(idx)->ts_nsec / 1000);
	KT_EXPECT_STREQ(t, tc_a.out, want);
	KT_EXPECT(t, text_contains(tc_b.out, "] a\\b\n"));

	KT_EXPECT_EQ(t, unregister_console(&tc_a.con), 0);
	KT_EXPECT_EQ(t, ext_console_count, 0);
}

int initcall_order[2];
int initcall_calls;

int first_console_initcall(void)
{
	initcall_order[0] = ++initcall_calls;
	return 0;
}
console_initcall(first_console_initcall);

int second_console_initcall(void)
{
	initcall_order[1] = ++initcall_calls;
	return 0;
}
console_initcall(second_console_initcall);

void console_initcalls_ran(struct ktest *t)
{
	KT_EXPECT_EQ(t, initcall_order[0], 1);
	KT_EXPECT_EQ(t, initcall_order[1], 2);
}

__initdata int init_data_word;

void boot_consoles_in_init_memory(struct ktest *t)
{
	isolated_log iso(ring, sizeof(ring));
	test_console_init(&tc_a, "ktinit", -1, CONF_BOOT);
	tc_a.con.data = &init_data_word;
	test_console_init(&tc_b, "ktkeep", -1, CONF_BOOT);
	register_console(&tc_a.con);
	register_console(&tc_b.con);
	keep_bootcon = 1;

	printk_late_setup();
	KT_EXPECT(t, !console_listed(&tc_a.con));
	KT_EXPECT(t, console_listed(&tc_b.con));
	KT_EXPECT(t, text_contains(tc_b.out, "] bootconsole [ktinit0] uses init memory and must be disabled even before the real one is ready\n"));
}

} // namespace

KTEST_SUITE(console, "console",
	KTEST_CASE(console_log_levels),
	KTEST_CASE(registration_without_preferred),
	KTEST_CASE(console_option),
	KTEST_CASE(preferred_console_matching),
	KTEST_CASE(boot_console_handover),
	KTEST_CASE(replay_on_registration),
	KTEST_CASE(console_lock_holder_prints),
	KTEST_CASE(console_unblank),
	KTEST_CASE(dropped_records_notice),
	KTEST_CASE(console_suspend_resume),
	KTEST_CASE(extended_console),
	KTEST_CASE(console_initcalls_ran),
	KTEST_CASE(boot_consoles_in_init_memory));
