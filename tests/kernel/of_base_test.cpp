// The live tree's lookups on a hand-written tree (tests/kernel/dts/livetree.dts):
// paths and aliases, the alias list and the console node, compatible scores
// and match tables, availability, whole-tree searches, phandle lists with
// their errors, cell counts and cache nodes.
#include "of_fixture.h"
#include <zorva/kernel.h>

namespace {

// ---- Paths and aliases ----

void path_and_alias_lookup(struct ktest *t)
{
	LiveTreeFixture tree(ktest_dtb_livetree);
	KT_EXPECT(t, tree.ok());
	struct {
		const char *path;
		const char *node;     // full path of the node found, null: none
		const char *options;  // null: none
	} cases[] = {
		{"/", "/", nullptr},
		{"/soc/uart@1000", "/soc/uart@1000", nullptr},
		{"serial0:115200n8", "/soc/uart@1000", "115200n8"},
		{"/soc/uart@1000:115200", "/soc/uart@1000", "115200"},
		{"serial10", "/soc/uart@2000", nullptr},
		// The whole component must match, case and all.
		{"/soc/uart", "/soc/uart", nullptr},
		{"/soc/i2c", nullptr, nullptr},
		{"/SOC/uart@1000", nullptr, nullptr},
		{"/soc/", nullptr, nullptr},
		{"/soc//uart", nullptr, nullptr},
		{"", nullptr, nullptr},
		// An alias naming an alias; a loop of them; a value that is not a text.
		{"gadget", "/soc/uart@1000", nullptr},
		{"loop-a", nullptr, nullptr},
		{"unterminated", nullptr, nullptr},
		{"nosuch:opts", nullptr, "opts"},
	};
	for (const auto &c : cases) {
		const char *opts = "unset";
		struct dt_node *np = of_find_node_opts_by_path(c.path, &opts);
		bool node_ok = c.node ? np && !strcmp(np->full_name, c.node) : !np;
		bool opts_ok = c.options ? same_text(opts, c.options) : !opts;
		if (!node_ok || !opts_ok)
			ktest_fail(t, __FILE__, __LINE__, "\"%s\": %s, options %s", c.path,
			           np ? np->full_name : "none", opts ? opts : "none");
		of_node_put(np);
	}
	KT_EXPECT(t, !of_find_node_by_path(nullptr));
}

void alias_list_and_console_node(struct ktest *t)
{
	LiveTreeFixture tree(ktest_dtb_livetree);
	struct dt_node *uart0 = dt("/soc/uart@1000"), *uart10 = dt("/soc/uart@2000");
	KT_EXPECT(t, dt_aliases_node == dt("/aliases"));
	KT_EXPECT(t, dt_chosen_node == dt("/chosen"));
	KT_EXPECT(t, dt_stdout_node == uart0);
	KT_EXPECT_STREQ(t, dt_stdout_options, "115200n8");

	KT_EXPECT_EQ(t, of_alias_get_id(uart0, "serial"), 0);
	KT_EXPECT_EQ(t, of_alias_get_id(uart10, "serial"), 10);
	KT_EXPECT_EQ(t, of_alias_get_highest_id("serial"), 10);
	KT_EXPECT_EQ(t, of_alias_get_id(dt("/soc/i2c@3000"), "i2c"), 0);
	KT_EXPECT_EQ(t, of_alias_get_id(uart10, "i2c"), -ENODEV);
	// "i2c" has no digits and "missing0" names no node: neither is listed,
	// nor are aliases without an id ("gadget").
	KT_EXPECT_EQ(t, of_alias_get_highest_id("i2c"), 0);
	KT_EXPECT_EQ(t, of_alias_get_highest_id("missing"), -ENODEV);
	KT_EXPECT_EQ(t, of_alias_get_highest_id("gadget"), -ENODEV);
	int entries = 0;
	struct dt_alias_entry *ap;
	list_for_each_entry(ap, &dt_alias_list, link)
		entries++;
	KT_EXPECT_EQ(t, entries, 3);

	// Only the stdout node may become the preferred console.
	KT_EXPECT(t, !of_console_check(uart10, const_cast<char *>("ttyAMA"), 1));
	KT_EXPECT(t, !of_console_check(nullptr, const_cast<char *>("ttyAMA"), 0));
}

KTEST_SUITE(of_base_path, "of_base.path",
	KTEST_CASE(path_and_alias_lookup),
	KTEST_CASE(alias_list_and_console_node));

// ---- Matching ----

constexpr dt_match_entry entry(const char *compat, const char *type = "", const char *name = "")
{
	dt_match_entry e = {};
	for (int i = 0; compat[i]; i++)
		e.compatible[i] = compat[i];
	for (int i = 0; type[i]; i++)
		e.type[i] = type[i];
	for (int i = 0; name[i]; i++)
		e.name[i] = name[i];
	return e;
}

void compatible_scores_and_match_tables(struct ktest *t)
{
	LiveTreeFixture tree(ktest_dtb_livetree);
	struct dt_node *uart0 = dt("/soc/uart@1000");  // "vendor,b", "vendor,a"
	struct dt_node *uart10 = dt("/soc/uart@2000"); // "vendor,a", type serial
	KT_EXPECT_EQ(t, of_device_is_compatible(uart0, "vendor,b"), 0x3fffffff);
	KT_EXPECT_EQ(t, of_device_is_compatible(uart0, "VENDOR,A"), 0x3ffffffb);
	KT_EXPECT_EQ(t, of_device_is_compatible(uart0, "vendor"), 0);
	KT_EXPECT_EQ(t, of_compatible_score(uart10, "vendor,a", "SERIAL", "UART"), 0x3fffffff + 3);
	KT_EXPECT_EQ(t, of_compatible_score(uart10, "vendor,a", "serial", "port"), 0);
	KT_EXPECT_EQ(t, of_machine_is_compatible("talvek,generic-board"), 0x3ffffffb);
	const char *const list[] = {"nothing", "vendor,a", "vendor,b", nullptr};
	KT_EXPECT_EQ(t, of_compatible_list_score(uart0, list), 0x3fffffff);

	// An earlier compatible string wins whatever the table order; of equal
	// entries the first; a type breaks ties only where it matches.
	static const dt_match_entry by_string[] = {entry("vendor,a"), entry("vendor,b"), {}};
	static const dt_match_entry twins[] = {entry("vendor,a"), entry("vendor,a"), {}};
	static const dt_match_entry typed[] = {entry("vendor,a"), entry("vendor,a", "serial"), {}};
	static const dt_match_entry foreign[] = {entry("acme,x"), {}};
	KT_EXPECT(t, of_match_node(by_string, uart0) == &by_string[1]);
	KT_EXPECT(t, of_match_node(twins, uart0) == &twins[0]);
	KT_EXPECT(t, of_match_node(typed, uart10) == &typed[1]);
	KT_EXPECT(t, of_match_node(typed, uart0) == &typed[0]);
	KT_EXPECT(t, of_match_node(foreign, uart0) == nullptr);

	// The first matching node in tree order, with its entry.
	const dt_match_entry *hit = &foreign[0];
	struct dt_node *np = of_find_matching_node_and_match(nullptr, typed, &hit);
	KT_EXPECT(t, np == uart0 && hit == &typed[0]);
	np = of_find_matching_node_and_match(np, typed, &hit);
	KT_EXPECT(t, np == uart10 && hit == &typed[1]);
	np = of_find_matching_node_and_match(np, foreign, &hit);
	KT_EXPECT(t, np == nullptr && hit == nullptr);

	char alias[8];
	KT_EXPECT_EQ(t, of_modalias_node(uart0, alias, sizeof(alias)), 0);
	KT_EXPECT_STREQ(t, alias, "b");
	KT_EXPECT_EQ(t, of_modalias_node(dt("/soc/i2c@3000"), alias, 3), 0);
	KT_EXPECT_STREQ(t, alias, "i2");
	KT_EXPECT_EQ(t, of_modalias_node(dt("/chosen"), alias, sizeof(alias)), -ENODEV);
}

void availability(struct ktest *t)
{
	LiveTreeFixture tree(ktest_dtb_livetree);
	struct {
		const char *path;
		bool available;
	} cases[] = {
		{"/soc/uart@1000", true},            // no status
		{"/soc/uart@2000", true},            // "okay"
		{"/soc/i2c@3000", true},             // "ok"
		{"/soc/uart", false},                // "disabled"
		{"/soc/off-trailing-space", false},  // "okay "
		{"/soc/off-empty", false},           // ""
		{"/soc/off-unterminated", false},    // "ok" without terminator
	};
	for (const auto &c : cases)
		if (of_device_is_available(dt(c.path)) != c.available)
			ktest_fail(t, __FILE__, __LINE__, "%s: available %d", c.path, !c.available);
	KT_EXPECT(t, !of_device_is_available(nullptr));

	char seen[64] = "";
	struct dt_node *child;
	for_each_available_child_of_node(dt("/soc"), child) {
		strlcat(seen, child->name, sizeof(seen));
		strlcat(seen, " ", sizeof(seen));
	}
	KT_EXPECT_STREQ(t, seen, "uart uart i2c CaseNode ");
}

KTEST_SUITE(of_base_match, "of_base.match",
	KTEST_CASE(compatible_scores_and_match_tables),
	KTEST_CASE(availability));

// ---- Walks and searches ----

void walks_and_searches(struct ktest *t)
{
	LiveTreeFixture tree(ktest_dtb_livetree);
	struct dt_node *soc = dt("/soc");

	// Names and types ignore case; each search starts after `from`.
	KT_EXPECT(t, of_find_node_by_name(nullptr, "casenode") == dt("/soc/CaseNode"));
	KT_EXPECT(t, of_find_node_by_type(nullptr, "SERIAL") == dt("/soc/uart@2000"));
	KT_EXPECT(t, of_get_child_by_name(soc, "CASENODE") == dt("/soc/CaseNode"));
	KT_EXPECT(t, of_find_compatible_node(nullptr, "serial", "vendor,a") == dt("/soc/uart@2000"));
	const char *found[4] = {};
	int n = 0;
	struct dt_node *np;
	for_each_compatible_node(np, nullptr, "vendor,a")
		if (n < 4)
			found[n++] = np->full_name;
	KT_EXPECT_EQ(t, n, 3);
	KT_EXPECT(t, same_text(found[0], "/soc/uart@1000") && same_text(found[1], "/soc/uart@2000") &&
	             same_text(found[2], "/soc/uart"));
	np = of_find_node_with_property(nullptr, "#test-cells");
	KT_EXPECT(t, np == dt("/providers/intc"));
	np = of_find_node_with_property(np, "#test-cells");
	KT_EXPECT(t, np == dt("/providers/clk"));
	of_node_put(np);

	// Whole-tree order: after the last node below /soc comes /providers.
	np = of_find_all_nodes(of_node_get(dt("/soc/CaseNode")));
	KT_EXPECT(t, np == dt("/providers"));
	of_node_put(np);
	KT_EXPECT(t, of_find_all_nodes(of_node_get(dt("/cpus/l3-cache"))) == nullptr);

	KT_EXPECT(t, of_get_parent(soc) == of_root);
	KT_EXPECT(t, of_get_next_parent(of_node_get(soc)) == of_root);
	KT_EXPECT(t, of_get_parent(of_root) == nullptr && of_get_parent(nullptr) == nullptr);
	KT_EXPECT(t, of_find_node_by_phandle(0) == nullptr);
	struct dt_node *clk = dt("/providers/clk");
	KT_EXPECT(t, clk && clk->phandle && of_find_node_by_phandle(clk->phandle) == clk);

	// Property lookup is exact.
	KT_EXPECT(t, of_find_property(soc, "ranges", nullptr) != nullptr);
	KT_EXPECT(t, of_find_property(soc, "Ranges", nullptr) == nullptr);
	int len = -1;
	KT_EXPECT(t, of_get_property(soc, "ranges", &len) != nullptr && len == 0);
	KT_EXPECT(t, of_find_property(nullptr, "ranges", nullptr) == nullptr);
}

void cell_counts_and_cache_nodes(struct ktest *t)
{
	LiveTreeFixture tree(ktest_dtb_livetree);
	// From the parent, else the nearest ancestor that has it, else 1.
	struct dt_node *leaf = dt("/providers/inner/leaf");
	KT_EXPECT_EQ(t, of_n_addr_cells(leaf), 2);
	KT_EXPECT_EQ(t, of_n_size_cells(leaf), 3);
	KT_EXPECT_EQ(t, of_n_addr_cells(dt("/soc/uart@1000")), 1);
	KT_EXPECT_EQ(t, of_n_size_cells(dt("/cpus/cpu@0")), 0);
	KT_EXPECT_EQ(t, of_n_addr_cells(of_root), 1);

	struct dt_node *cpu0 = dt("/cpus/cpu@0"), *l2 = dt("/cpus/l2-cache");
	struct dt_node *next = of_cache_node_next(cpu0);
	KT_EXPECT(t, next && next == l2);
	of_node_put(next);
	next = of_cache_node_next(l2);
	KT_EXPECT(t, next && next == dt("/cpus/l3-cache"));
	of_node_put(next);
	// A "cpu" node's "cache" child, only for the exact type.
	next = of_cache_node_next(dt("/cpus/cpu@1"));
	KT_EXPECT(t, next && next == dt("/cpus/cpu@1/l1"));
	of_node_put(next);
	KT_EXPECT(t, of_cache_node_next(dt("/cpus/cpu@2")) == nullptr);
	KT_EXPECT(t, of_cache_node_next(dt("/cpus/l3-cache")) == nullptr);

	// Nodes of type cpu, in tree order, whatever the case.
	int cpus = 0;
	struct dt_node *np;
	for_each_node_by_type(np, "cpu")
		cpus++;
	KT_EXPECT_EQ(t, cpus, 3);
	KT_EXPECT(t, arch_cpu_hwid_matches_default(3, 3) && !arch_cpu_hwid_matches_default(3, 4));
	KT_EXPECT_EQ(t, of_node_to_nid_default(cpu0), -1);
}

// A tree that declares no cell counts at all: 1 each.
alignas(8) char bare_blob[1024];

void cell_counts_default_to_one(struct ktest *t)
{
	KT_EXPECT(t, !fdt_create(bare_blob, sizeof(bare_blob)));
	fdt_finish_reservemap(bare_blob);
	fdt_begin_node(bare_blob, "");
	fdt_begin_node(bare_blob, "child");
	fdt_end_node(bare_blob);
	fdt_end_node(bare_blob);
	KT_EXPECT_EQ(t, fdt_finish(bare_blob), 0);
	LiveTreeFixture tree(bare_blob);
	KT_EXPECT_EQ(t, of_n_addr_cells(dt("/child")), 1);
	KT_EXPECT_EQ(t, of_n_size_cells(dt("/child")), 1);
}

KTEST_SUITE(of_base_walk, "of_base.walk",
	KTEST_CASE(walks_and_searches),
	KTEST_CASE(cell_counts_and_cache_nodes),
	KTEST_CASE(cell_counts_default_to_one));

// ---- Phandle lists ----

void phandle_lists(struct ktest *t)
{
	LiveTreeFixture tree(ktest_dtb_livetree);
	struct dt_node *consumer = dt("/consumer");
	struct dt_node *intc = dt("/providers/intc"), *clk = dt("/providers/clk");

	// clocks = <&intc 1 2 &clk 0 &intc 3 4>: four entries, the third empty.
	KT_EXPECT_EQ(t, of_count_phandle_with_args(consumer, "clocks", "#test-cells"), 4);
	struct {
		int index;
		int result;
		struct dt_node *node;
		int count;
		u32 a0, a1;
	} cases[] = {
		{0, 0, intc, 2, 1, 2},
		{1, 0, clk, 0, 0, 0},
		{2, -ENOENT, nullptr, 0, 0, 0},
		{3, 0, intc, 2, 3, 4},
		{4, -ENOENT, nullptr, 0, 0, 0},
		{-1, -EINVAL, nullptr, 0, 0, 0},
	};
	for (const auto &c : cases) {
		struct dt_phandle_args args = {};
		int rc = of_parse_phandle_with_args(consumer, "clocks", "#test-cells", c.index, &args);
		bool ok = rc == c.result;
		if (ok && !rc)
			ok = args.node == c.node && args.args_count == c.count &&
			     (c.count < 2 || (args.args[0] == c.a0 && args.args[1] == c.a1));
		if (!ok)
			ktest_fail(t, __FILE__, __LINE__, "index %d: %d, %d args", c.index, rc,
			           args.args_count);
		of_node_put(args.node);
	}

	// Lists without arguments.
	KT_EXPECT(t, of_parse_phandle(consumer, "single", 0) == clk);
	KT_EXPECT(t, of_parse_phandle(consumer, "single", 1) == intc);
	KT_EXPECT(t, of_parse_phandle(consumer, "single", 2) == nullptr);
	KT_EXPECT(t, of_parse_phandle(consumer, "single", -1) == nullptr);
	KT_EXPECT(t, of_parse_phandle(consumer, "nosuch", 0) == nullptr);
	struct dt_phandle_args args = {};
	KT_EXPECT_EQ(t, of_parse_phandle_with_fixed_args(consumer, "clocks", 2, 0, &args), 0);
	KT_EXPECT(t, args.node == intc && args.args_count == 2 && args.args[1] == 2);
	KT_EXPECT_EQ(t, of_count_phandle_with_args(consumer, "nosuch", "#test-cells"), -ENOENT);
	// Fewer bytes than a cell: no entries at all.
	KT_EXPECT_EQ(t, of_count_phandle_with_args(consumer, "odd-length", "#test-cells"), 0);
}

void phandle_list_errors(struct ktest *t)
{
	LiveTreeFixture tree(ktest_dtb_livetree);
	struct dt_node *consumer = dt("/consumer");
	struct dt_phandle_args args = {};
	struct {
		const char *list;
		const char *message;
	} cases[] = {
		{"too-long", "arguments longer than property"},
		{"unknown", "could not find phandle"},
		{"no-cells", "could not get #test-cells for"},
	};
	for (const auto &c : cases) {
		ktest_log::start();
		int rc = of_parse_phandle_with_args(consumer, c.list, "#test-cells", 0, &args);
		int count = of_count_phandle_with_args(consumer, c.list, "#test-cells");
		ktest_log::stop();
		if (rc != -EINVAL || count != -EINVAL || !ktest_log::contains(c.message))
			ktest_fail(t, __FILE__, __LINE__, "%s: %d %d", c.list, rc, count);
	}
	// Without a cells property, an unknown phandle is no error.
	KT_EXPECT_EQ(t, of_parse_phandle_with_fixed_args(consumer, "unknown", 2, 0, &args), 0);
	KT_EXPECT(t, args.node == nullptr && args.args_count == 2 && args.args[0] == 1);

	// More argument cells than the record holds: 16 are copied.
	KT_EXPECT_EQ(t, of_parse_phandle_with_args(consumer, "wide-args", "#test-cells", 0, &args), 0);
	KT_EXPECT_EQ(t, args.args_count, DT_MAX_PHANDLE_ARGS);
	KT_EXPECT_EQ(t, args.args[15], 16);
	of_node_put(args.node);

	// The iterator copies no more than asked.
	struct dt_phandle_iterator it;
	u32 one[1];
	KT_EXPECT_EQ(t, of_phandle_iterator_init(&it, consumer, "clocks", "#test-cells", 0), 0);
	KT_EXPECT_EQ(t, of_phandle_iterator_next(&it), 0);
	KT_EXPECT_EQ(t, of_phandle_iterator_copy_args(&it, one, 1), 1);
	KT_EXPECT_EQ(t, one[0], 1);
	of_node_put(it.node);
	KT_EXPECT_EQ(t, of_phandle_iterator_init(&it, consumer, "nosuch", nullptr, 0), -ENOENT);
}

KTEST_SUITE(of_base_phandle, "of_base.phandle",
	KTEST_CASE(phandle_lists),
	KTEST_CASE(phandle_list_errors));

} // namespace
