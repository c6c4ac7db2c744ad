// Symbol lookup over the image's own table.
#include "ktest.h"
#include <zorva/kallsyms.h>
#include <zorva/sprintf.h>
#include <zorva/start.h>

extern "C" {
// Two functions of known layout: the second follows the first.
__attribute__((__noinline__, __used__)) int kallsyms_probe_a(int x) { return x * 3 + 1; }
__attribute__((__noinline__, __used__)) int kallsyms_probe_b(int x) { return x * 5 + 2; }
// A data object whose interior addresses resolve to it.
__attribute__((__used__)) char kallsyms_probe_data[256];
}

static void lookup_by_address(struct ktest *t)
{
	char name[KSYM_NAME_LEN];
	unsigned long size = 0, offset = 0;
	char *mod = (char *)1;
	const char *r = kallsyms_resolve_address((unsigned long)generic_start + 8, &size, &offset, &mod, name);
	KT_EXPECT_STREQ(t, r, "generic_start");
	KT_EXPECT_EQ(t, offset, 8);
	KT_EXPECT(t, size > 8);
	KT_EXPECT(t, mod == nullptr);

	r = kallsyms_resolve_address((unsigned long)kallsyms_probe_data + 100, &size, &offset, nullptr, name);
	KT_EXPECT_STREQ(t, r, "kallsyms_probe_data");
	KT_EXPECT_EQ(t, offset, 100);
	KT_EXPECT(t, size >= 256);

	// Outside the image: nothing.
	KT_EXPECT(t, kallsyms_resolve_address(0x1000, &size, &offset, nullptr, name) == nullptr);
}

static void lookup_by_name(struct ktest *t)
{
	KT_EXPECT_EQ(t, kallsyms_lookup_name("kallsyms_probe_a"), (unsigned long)kallsyms_probe_a);
	KT_EXPECT_EQ(t, kallsyms_lookup_name("generic_start"), (unsigned long)generic_start);
	KT_EXPECT_EQ(t, kallsyms_lookup_name("no_such_symbol_anywhere"), 0);
}

static void printed_forms(struct ktest *t)
{
	char buf[KSYM_SYMBOL_LEN], want[KSYM_SYMBOL_LEN];
	unsigned long a = (unsigned long)kallsyms_probe_b;
	unsigned long size;
	KT_EXPECT(t, kallsyms_symbol_extent_of_address(a, &size, nullptr));

	sprint_symbol(buf, a + 4);
	snprintf(want, sizeof(want), "kallsyms_probe_b+0x4/0x%lx", size);
	KT_EXPECT_STREQ(t, buf, want);
	sprint_symbol_no_offset(buf, a + 4);
	KT_EXPECT_STREQ(t, buf, "kallsyms_probe_b");
	// A return address just past a function is attributed to that function.
	kallsyms_format_return_address(buf, a);
	KT_EXPECT(t, !strncmp(buf, "kallsyms_probe_a+", 17) || !strncmp(buf, "kallsyms_probe_b+0x0", 20));
	sprint_symbol(buf, 0x1234);
	KT_EXPECT_STREQ(t, buf, "0x1234");
}

static int count_symbols(void *data, const char *name, struct module *, unsigned long addr)
{
	int *n = (int *)data;
	if (!strcmp(name, "kallsyms_probe_a") && addr == (unsigned long)kallsyms_probe_a)
		n[1] = 1;
	n[0]++;
	return 0;
}

static void walk_all(struct ktest *t)
{
	int n[2] = {0, 0};
	KT_EXPECT_EQ(t, kallsyms_on_each_symbol(count_symbols, n), 0);
	KT_EXPECT(t, n[0] > 100);
	KT_EXPECT_EQ(t, n[1], 1);

	// The debugger walk gives the same names in order, restarting at 0.
	char name[KSYM_NAME_LEN], type;
	unsigned long addr, prev = 0;
	int seen = 0;
	for (unsigned pos = 0; kallsyms_walk_for_debugger(pos, name, &type, &addr); pos++) {
		KT_EXPECT(t, addr >= prev);
		prev = addr;
		seen++;
	}
	KT_EXPECT_EQ(t, seen, n[0]);
	KT_EXPECT(t, kallsyms_walk_for_debugger(0, name, &type, &addr) != nullptr);
}

KTEST_SUITE(kallsyms, "kallsyms",
	KTEST_CASE(lookup_by_address),
	KTEST_CASE(lookup_by_name),
	KTEST_CASE(printed_forms),
	KTEST_CASE(walk_all));
