// BUG/WARN trap sites and their reports, the module bug tables, the
// exception-table sort and search, dump_stack and the lock-debugging switch.
#include "ktest.h"
#include "log_capture.h"
#include <zorva/bug.h>
#include <zorva/taint.h>
#include <zorva/module.h>
#include <zorva/elf.h>
#include <zorva/extable.h>
#include <zorva/list.h>
#include <zorva/debug_locks.h>
#include <zorva/printk.h>
#include <zorva/sprintf.h>
#include <asm/ptrace.h>


// --- trap sites ----------------------------------------------------------------

extern "C" {
// Keeps the trap functions non-leaf, so that they have frame records of
// their own and show in back-traces as their callers' callees.
noinline void bug_test_touch(void) { barrier(); }

int bug_test_warn_line;
int bug_test_warn_msg_line;
int bug_test_once_line;

noinline int bug_test_warn_on(int cond)
{
	bug_test_touch();
	bug_test_warn_line = __LINE__ + 1;
	return WARN_ON(cond);
}

noinline int bug_test_warn_msg(int cond, int value)
{
	bug_test_touch();
	bug_test_warn_msg_line = __LINE__ + 1;
	return WARN(cond, "bug_test value %d\n", value);
}

noinline int bug_test_warn_once(int cond)
{
	bug_test_touch();
	bug_test_once_line = __LINE__ + 1;
	return WARN_ONCE(cond, "bug_test once message\n");
}

// Never called: its trap site is only looked up.
noinline __used void bug_test_bug_site(int cond)
{
	BUG_ON(cond);
}
}

namespace {

const char *const kThisFile = "tests/kernel/bug_test.cpp";

// The bug-table entry of a site in this file by source line (0: any line).
const struct bug_entry *find_site(unsigned int line, bool warning)
{
	size_t n = ((unsigned long)__stop___bug_table - (unsigned long)__start___bug_table) /
	           sizeof(struct bug_entry);
	for (size_t i = 0; i < n; i++) {
		const struct bug_entry *b = &__start___bug_table[i];
		const char *file = (const char *)b + b->file_disp;
		if (strcmp(file, kThisFile) || (line && b->line != line))
			continue;
		if (!!(b->flags & BUGFLAG_WARNING) == warning)
			return b;
	}
	return nullptr;
}

unsigned long site_addr(const struct bug_entry *b) { return (unsigned long)b + b->bug_addr_disp; }

void where(char *buf, size_t size, int line)
{
	snprintf(buf, size, "at %s:%d", kThisFile, line);
}

} // namespace

// A WARN reports with file, line and back-trace, taints the kernel, and
// execution continues after the trap with the condition as the result.
static void warn_reports_and_continues(struct ktest *t)
{
	char at[96];

	ktest_log::start();
	int r = bug_test_warn_on(1);
	ktest_log::stop();
	where(at, sizeof(at), bug_test_warn_line);

	KT_EXPECT_EQ(t, r, 1);
	KT_EXPECT(t, ktest_log::in_order("------------[ cut here ]------------\n", "WARNING: CPU: 0 PID: 0 "));
	KT_EXPECT(t, ktest_log::contains(at));
	KT_EXPECT(t, test_taint(TAINT_WARN));
	KT_EXPECT(t, ktest_log::in_order("Call trace:\n", "bug_test_warn_on+"));
	KT_EXPECT(t, ktest_log::in_order("bug_test_warn_on+", "warn_reports_and_continues"));
	KT_EXPECT(t, ktest_log::contains("---[ end trace "));

	// A false condition does not trap.
	ktest_log::start();
	r = bug_test_warn_on(0);
	ktest_log::stop();
	KT_EXPECT_EQ(t, r, 0);
	KT_EXPECT_EQ(t, ktest_log::len, 0);
}

// WARN with a format: the message is part of the report, after the WARNING
// line and before the registers.
static void warn_message_inside_report(struct ktest *t)
{
	ktest_log::start();
	int r = bug_test_warn_msg(1, 42);
	ktest_log::stop();
	KT_EXPECT_EQ(t, r, 1);
	KT_EXPECT(t, ktest_log::in_order("WARNING: CPU: 0 PID: 0 ", "bug_test value 42\n"));
	KT_EXPECT(t, ktest_log::in_order("bug_test value 42\n", "Call trace:\n"));
	KT_EXPECT_EQ(t, ktest_log::count("bug_test value 42"), 1);
}

// A once-warning reports the first time only and returns the condition
// every time; its table entry carries the done bit afterwards.
static void warn_once_reports_once(struct ktest *t)
{
	ktest_log::start();
	int first = bug_test_warn_once(1);
	int second = bug_test_warn_once(1);
	ktest_log::stop();

	KT_EXPECT_EQ(t, first, 1);
	KT_EXPECT_EQ(t, second, 1);
	KT_EXPECT_EQ(t, ktest_log::count("------------[ cut here ]------------"), 1);
	KT_EXPECT_EQ(t, ktest_log::count("bug_test once message"), 1);
	const struct bug_entry *b = find_site(bug_test_once_line, true);
	KT_EXPECT(t, b != nullptr);
	if (b)
		KT_EXPECT_EQ(t, b->flags, BUGFLAG_WARNING | BUGFLAG_ONCE | BUGFLAG_DONE |
		                              BUGFLAG_TAINT(TAINT_WARN));
}

// The table entries of the image: 12 bytes, the documented flag words, and
// addresses that hold BRK #0x800.
static void bug_table_entries(struct ktest *t)
{
	const struct bug_entry *warn = find_site(bug_test_warn_line, true);
	const struct bug_entry *bug = find_site(0, false);

	KT_EXPECT(t, warn && bug);
	if (!warn || !bug)
		return;
	KT_EXPECT_EQ(t, warn->flags, 0x901);
	KT_EXPECT_EQ(t, bug->flags, 0x0);
	KT_EXPECT_EQ(t, *(const u32 *)site_addr(warn), 0xd4210000);  // brk #0x800
	KT_EXPECT_EQ(t, *(const u32 *)site_addr(bug), 0xd4210000);
	KT_EXPECT(t, bug_table_find(site_addr(warn)) == warn);
	KT_EXPECT(t, bug_table_find(site_addr(warn) + 4) == nullptr);
	KT_EXPECT(t, site_addr(bug) >= (unsigned long)bug_test_bug_site &&
	                 site_addr(bug) < (unsigned long)bug_test_bug_site + 0x100);
}

// A BUG site's report names its file and line and says "BUG"; an address
// without an entry is a BUG too, reported without source information.
static void bug_and_unknown_trap_reports(struct ktest *t)
{
	const struct bug_entry *bug = find_site(0, false);
	struct pt_regs regs = {};
	char line[128];

	KT_EXPECT(t, bug != nullptr);
	if (!bug)
		return;
	regs.pc = site_addr(bug);
	regs.pstate = PSR_MODE_EL1h;
	ktest_log::start();
	enum bug_trap_type type = bug_handle_trap(site_addr(bug), &regs);
	ktest_log::stop();
	snprintf(line, sizeof(line), "kernel BUG at %s:%u!\n", kThisFile, bug->line);
	KT_EXPECT_EQ(t, type, BUG_TRAP_TYPE_BUG);
	KT_EXPECT(t, ktest_log::in_order("------------[ cut here ]------------\n", line));

	unsigned long nowhere = (unsigned long)&bug_table_entries + 4;
	ktest_log::start();
	type = bug_handle_trap(nowhere, &regs);
	ktest_log::stop();
	KT_EXPECT_EQ(t, type, BUG_TRAP_TYPE_BUG);
	KT_EXPECT(t, ktest_log::contains("Kernel BUG at "));
	KT_EXPECT(t, ktest_log::contains(" [verbose debug info unavailable]\n"));
}

// --- module bug tables ----------------------------------------------------------

namespace {

// A module as the loader lays it out: its ELF headers with a "__bug_table"
// section (and a decoy name on section 0, which is never searched), its code
// (the trap addresses) and the table in memory.
struct fake_module_file {
	Elf64_Ehdr ehdr;
	Elf64_Shdr shdr[4];
	char shstrtab[48];
};

u32 fake_module_text[4];
struct bug_entry fake_module_bugs[2];
struct bug_entry decoy_bugs[1];
const char fake_module_source[] = "drivers/net/dummy_bug.c";

void set_entry(struct bug_entry *e, const void *trap, u16 line, u16 flags)
{
	e->bug_addr_disp = (s32)((long)trap - (long)e);
	e->file_disp = (s32)((long)fake_module_source - (long)e);
	e->line = line;
	e->flags = flags;
}

void build_module_file(struct fake_module_file *f, bool with_table)
{
	memset(f, 0, sizeof(*f));
	// shstrtab: "__bug_table\0.text\0.shstrtab\0"
	memcpy(f->shstrtab, "__bug_table\0.text\0.shstrtab", 29);
	f->ehdr.e_shnum = 4;
	f->ehdr.e_shstrndx = 3;
	f->shdr[0].sh_name = 0;  // the null section, named like the table: ignored
	f->shdr[0].sh_addr = (u64)decoy_bugs;
	f->shdr[0].sh_size = sizeof(decoy_bugs);
	f->shdr[1].sh_name = 12;
	f->shdr[1].sh_addr = (u64)fake_module_text;
	f->shdr[1].sh_size = sizeof(fake_module_text);
	f->shdr[2].sh_name = with_table ? 0 : 6;  // "__bug_table" or "table"
	f->shdr[2].sh_addr = (u64)fake_module_bugs;
	f->shdr[2].sh_size = sizeof(fake_module_bugs);
	f->shdr[3].sh_name = 18;
	f->shdr[3].sh_offset = offsetof(struct fake_module_file, shstrtab);
	f->shdr[3].sh_size = sizeof(f->shstrtab);
}

} // namespace

static void module_bug_tables(struct ktest *t)
{
	static struct fake_module_file file;
	static struct module mod = {.name = "dummy_bug"};
	struct pt_regs regs = {};

	set_entry(&fake_module_bugs[0], &fake_module_text[0], 17, 0x903);  // warning once
	set_entry(&fake_module_bugs[1], &fake_module_text[2], 23, 0x000);  // BUG
	set_entry(&decoy_bugs[0], &fake_module_text[1], 99, 0x901);
	build_module_file(&file, true);

	module_bug_attach(&file.ehdr, file.shdr, &mod);
	KT_EXPECT(t, mod.bug_table == fake_module_bugs);
	KT_EXPECT_EQ(t, mod.num_bugs, 2);
	KT_EXPECT(t, bug_table_find((unsigned long)&fake_module_text[0]) == &fake_module_bugs[0]);
	KT_EXPECT(t, bug_table_find((unsigned long)&fake_module_text[2]) == &fake_module_bugs[1]);
	KT_EXPECT(t, bug_table_find((unsigned long)&fake_module_text[1]) == nullptr);

	regs.pstate = PSR_MODE_EL1h;
	ktest_log::start();
	KT_EXPECT_EQ(t, bug_handle_trap((unsigned long)&fake_module_text[0], &regs), BUG_TRAP_TYPE_WARN);
	KT_EXPECT_EQ(t, bug_handle_trap((unsigned long)&fake_module_text[0], &regs), BUG_TRAP_TYPE_WARN);
	KT_EXPECT_EQ(t, bug_handle_trap((unsigned long)&fake_module_text[2], &regs), BUG_TRAP_TYPE_BUG);
	ktest_log::stop();
	KT_EXPECT_EQ(t, ktest_log::count("at drivers/net/dummy_bug.c:17"), 1);
	KT_EXPECT(t, ktest_log::contains("kernel BUG at drivers/net/dummy_bug.c:23!\n"));

	module_bug_detach(&mod);
	KT_EXPECT(t, bug_table_find((unsigned long)&fake_module_text[0]) == nullptr);
	KT_EXPECT(t, mod.bug_list.prev == LIST_POISON2);

	// A module without a bug table is still attached, with no entries.
	static struct module plain = {.name = "plain"};
	plain.bug_table = fake_module_bugs;
	plain.num_bugs = 7;
	build_module_file(&file, false);
	module_bug_attach(&file.ehdr, file.shdr, &plain);
	KT_EXPECT(t, plain.bug_table == nullptr);
	KT_EXPECT_EQ(t, plain.num_bugs, 0);
	KT_EXPECT(t, plain.bug_list.prev != LIST_POISON2);
	module_bug_detach(&plain);
}

// --- exception tables ------------------------------------------------------------

namespace {

u32 ex_code[8];
u32 ex_fixup[8];

void set_ex(struct exception_table_entry *e, int k)
{
	e->insn = (s32)((long)&ex_code[k] - (long)&e->insn);
	e->fixup = (s32)((long)&ex_fixup[k] - (long)&e->fixup);
}

int code_index(const struct exception_table_entry *e)
{
	return (int)((u32 *)extable_insn(e) - ex_code);
}

} // namespace

// Sorting moves entries (and so changes their stored displacements) but
// every entry still names the same instruction and fixup.
static void extable_sort_and_search(struct ktest *t)
{
	static struct exception_table_entry table[7];
	const int order[7] = {5, 0, 6, 3, 1, 4, 2};

	for (int i = 0; i < 7; i++)
		set_ex(&table[i], order[i]);
	extable_sort(table, table + 7);
	for (int i = 0; i < 7; i++) {
		KT_EXPECT_EQ(t, code_index(&table[i]), i);
		KT_EXPECT_EQ(t, extable_fixup(&table[i]), (unsigned long)&ex_fixup[i]);
	}
	for (int i = 0; i < 7; i++)
		KT_EXPECT(t, extable_search(table, 7, (unsigned long)&ex_code[i]) == &table[i]);
	KT_EXPECT(t, extable_search(table, 7, (unsigned long)&ex_code[7]) == nullptr);
	KT_EXPECT(t, extable_search(table, 7, (unsigned long)&ex_code[3] + 2) == nullptr);
	KT_EXPECT(t, extable_search(table, 0, (unsigned long)&ex_code[0]) == nullptr);

	// The kernel's own table is sorted at boot.
	size_t n = ((unsigned long)__stop___ex_table - (unsigned long)__start___ex_table) / 8;
	KT_EXPECT(t, n > 0);
	for (size_t i = 1; i < n; i++)
		KT_EXPECT(t, extable_insn(&__start___ex_table[i - 1]) < extable_insn(&__start___ex_table[i]));
	for (size_t i = 0; i < n; i++)
		KT_EXPECT(t, exception_table_lookup(extable_insn(&__start___ex_table[i])) ==
		                 &__start___ex_table[i]);
}

// A module whose init area holds the first two and the last entry keeps
// only the middle ones.
static void extable_trim_init_entries(struct ktest *t)
{
	static struct exception_table_entry table[5];
	struct module mod = {};
	const int order[5] = {6, 7, 2, 3, 5};  // init area: ex_code[5..7]

	for (int i = 0; i < 5; i++)
		set_ex(&table[i], order[i]);
	mod.extable = table;
	mod.num_exentries = 5;
	mod.init_base = &ex_code[5];
	mod.init_size = 3 * sizeof(u32);
	extable_trim_init(&mod);
	KT_EXPECT(t, mod.extable == &table[2]);
	KT_EXPECT_EQ(t, mod.num_exentries, 2);

	// Nothing in the init area: nothing trimmed; everything: all trimmed.
	mod.extable = &table[2];
	mod.num_exentries = 2;
	extable_trim_init(&mod);
	KT_EXPECT_EQ(t, mod.num_exentries, 2);
	mod.init_base = &ex_code[0];
	mod.init_size = sizeof(ex_code);
	extable_trim_init(&mod);
	KT_EXPECT_EQ(t, mod.num_exentries, 0);
}

// --- dump_stack and lock debugging ---------------------------------------------

extern "C" noinline void bug_test_dump_here(void)
{
	dump_stack();
	barrier();
}

// dump_stack prints the caller's call trace; a nested dump on the CPU that
// holds the dump lock prints at once and leaves the lock to its holder.
static void dump_stack_trace_and_nesting(struct ktest *t)
{
	ktest_log::start();
	bug_test_dump_here();
	ktest_log::stop();
	KT_EXPECT(t, ktest_log::in_order("Call trace:\n", "bug_test_dump_here+"));
	KT_EXPECT(t, ktest_log::in_order("bug_test_dump_here+", "dump_stack_trace_and_nesting"));
	KT_EXPECT_EQ(t, dump_stack_lock, -1);

	dump_stack_lock = 0;  // this CPU is in the middle of a dump
	ktest_log::start();
	bug_test_dump_here();
	ktest_log::stop();
	KT_EXPECT(t, ktest_log::contains("bug_test_dump_here+"));
	KT_EXPECT_EQ(t, dump_stack_lock, 0);
	dump_stack_lock = -1;
}

// Only the call that turns lock debugging off reports (and makes the
// console verbose); silenced self-tests never report.
static void debug_locks_off_once(struct ktest *t)
{
	int saved_level = console_loglevel;

	debug_locks = 1;
	debug_locks_silent = 1;
	KT_EXPECT_EQ(t, debug_locks_off(), 0);
	KT_EXPECT_EQ(t, debug_locks, 0);

	debug_locks = 1;
	debug_locks_silent = 0;
	console_loglevel = 4;
	KT_EXPECT_EQ(t, debug_locks_off(), 1);
	KT_EXPECT_EQ(t, console_loglevel, 15);
	KT_EXPECT_EQ(t, debug_locks_off(), 0);

	debug_locks = 1;
	console_loglevel = 0;
	KT_EXPECT_EQ(t, debug_locks_off(), 1);
	KT_EXPECT_EQ(t, console_loglevel, 0);

	console_loglevel = saved_level;
	debug_locks = 1;
}

KTEST_SUITE(bug, "bug",
	KTEST_CASE(warn_reports_and_continues),
	KTEST_CASE(warn_message_inside_report),
	KTEST_CASE(warn_once_reports_once),
	KTEST_CASE(bug_table_entries),
	KTEST_CASE(bug_and_unknown_trap_reports),
	KTEST_CASE(module_bug_tables),
	KTEST_CASE(extable_sort_and_search),
	KTEST_CASE(extable_trim_init_entries),
	KTEST_CASE(dump_stack_trace_and_nesting),
	KTEST_CASE(debug_locks_off_once));
