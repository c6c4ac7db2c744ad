// Dynamic debug in the running kernel: the image's call sites registered
// by module (at the early initcall level, before any suite runs), queries
// that switch sites of this file on and off by module, file, function, line
// and format, the query language's errors, the
// control file's listing and writes, the "dyndbg" parameter rules and the
// message prefix.
#include "ktest.h"
#include "log_capture.h"
#include <zorva/dynamic_debug.h>
#include <zorva/errno.h>
#include <zorva/printk.h>
#include <zorva/sched.h>
#include <zorva/sprintf.h>
#include <zorva/string.h>
#include <zorva/vmalloc.h>

namespace {

noinline void ddtest_site_a(int v) { pr_debug("probe a %d\n", v); }
noinline void ddtest_site_b(const char *s) { pr_debug("probe b \"%s\"\t\n", s); }

int query(const char *q)
{
	char buf[256];
	strscpy(buf, q, sizeof(buf));
	return ddebug_exec_queries(buf, nullptr);
}

// The listing line of a site of this file whose format contains `needle`.
bool listing_line(const char *needle, char *line, size_t size)
{
	size_t cap = 1 << 20;
	char *buf = (char *)vmalloc(cap);
	if (!buf)
		return false;
	ssize_t n = ddebug_control_read(buf, cap);
	bool found = false;
	if (n > 0) {
		buf[n] = '\0';
		char *hit = strstr(buf, needle);
		if (hit) {
			char *start = hit;
			while (start > buf && start[-1] != '\n')
				start--;
			char *end = strchr(hit, '\n');
			size_t len = min_t(size_t, (size_t)(end - start), size - 1);
			memcpy(line, start, len);
			line[len] = '\0';
			found = true;
		}
	}
	vfree(buf);
	return found;
}

} // namespace

static void sites_switch_on_and_off(struct ktest *t)
{
	char line[256];
	KT_EXPECT(t, listing_line("probe a %d", line, sizeof(line)));
	KT_EXPECT(t, strstr(line, "[dynamic_debug_test]ddtest_site_a =_ \"probe a %d\\012\"") != nullptr);

	// Debug-level lines reach the capturing console.
	int saved_level = console_loglevel;
	console_loglevel = 8;
	ktest_log::start();
	ddtest_site_a(1);
	ddtest_site_b("off");
	KT_EXPECT(t, !ktest_log::contains("probe a 1"));
	KT_EXPECT(t, !ktest_log::contains("probe b"));
	KT_EXPECT_EQ(t, query("module dynamic_debug_test +p"), 2);
	ddtest_site_a(2);
	ktest_log::stop();
	console_loglevel = saved_level;
	KT_EXPECT(t, ktest_log::contains("probe a 2"));
	KT_EXPECT(t, listing_line("probe a %d", line, sizeof(line)));
	KT_EXPECT(t, strstr(line, "ddtest_site_a =p \"probe a %d\\012\"") != nullptr);
	// Tab, newline and double quote are written as octal escapes.
	KT_EXPECT(t, listing_line("probe b", line, sizeof(line)));
	KT_EXPECT(t, strstr(line, "\"probe b \\042%s\\042\\011\\012\"") != nullptr);

	// -p leaves the other flags; =_ clears everything.
	KT_EXPECT_EQ(t, query("func ddtest_site_a +m"), 1);
	KT_EXPECT_EQ(t, query("func ddtest_site_a -p"), 1);
	KT_EXPECT(t, listing_line("probe a %d", line, sizeof(line)) && strstr(line, " =m \""));
	KT_EXPECT_EQ(t, query("module dynamic_debug_test =_"), 2);
	KT_EXPECT(t, listing_line("probe a %d", line, sizeof(line)) && strstr(line, " =_ \""));
}

static void match_criteria(struct ktest *t)
{
	// The full recorded path or its last component; other partial paths
	// only with wildcards.
	KT_EXPECT_EQ(t, query("file tests/kernel/dynamic_debug_test.cpp +p"), 2);
	KT_EXPECT_EQ(t, query("file dynamic_debug_test.cpp -p"), 2);
	KT_EXPECT_EQ(t, query("file kernel/dynamic_debug_test.cpp +p"), 0);
	KT_EXPECT_EQ(t, query("file *kernel/dynamic_debug_test.cpp -p"), 2);
	KT_EXPECT_EQ(t, query("func ddtest_site_* +pf"), 2);
	KT_EXPECT_EQ(t, query("format \"probe b\" module dynamic_debug_test =_"), 1);
	KT_EXPECT_EQ(t, query("format probe\\040a module dynamic_debug_test =_"), 1);
	KT_EXPECT_EQ(t, query("module dynamic_debug_test line -10 +p"), 0);
	KT_EXPECT_EQ(t, query("module dynamic_debug_test line 1-100000 =_"), 2);
	KT_EXPECT(t, query("module nosuchmodule +p") == 0);
	// Two queries, one bad: its error is the result, the other applied.
	char line[256];
	KT_EXPECT_EQ(t, query("func ddtest_site_a +p; func ddtest_site_b +x"), -EINVAL);
	KT_EXPECT(t, listing_line("probe a %d", line, sizeof(line)) && strstr(line, " =p \""));
	query("module dynamic_debug_test =_");
}

static void query_errors(struct ktest *t)
{
	struct {
		const char *query;
		const char *message;
	} cases[] = {
		{"line 10- +p", "dynamic_debug:ddebug_parse_query: last-line:0 < 1st-line:10\n"},
		{"line 5 line 6 +p", "dynamic_debug:ddebug_parse_query: match-spec: line used 2x\n"},
		{"+x", "dynamic_debug:ddebug_parse_flags: unknown flag 'x' in \"+x\"\n"},
		{"p", "dynamic_debug:ddebug_parse_flags: bad flag-op p, at start of p\n"},
		{"func a func b +p", "dynamic_debug:check_set: match-spec:func val:a overridden by b\n"},
		{"a b c d e f g h i j", "dynamic_debug:ddebug_tokenize: too many words, legal max <=9\n"},
		{"func +p", "dynamic_debug:ddebug_parse_query: expecting pairs of match-spec <value>\n"},
		{"color red +p", "dynamic_debug:ddebug_parse_query: unknown keyword \"color\"\n"},
		{"func 'abc +p", "dynamic_debug:ddebug_tokenize: unclosed quote: abc +p\n"},
		{"line x +p", "dynamic_debug:parse_lineno: bad line-number: x\n"},
	};
	for (const auto &c : cases) {
		ktest_log::start();
		KT_EXPECT_EQ(t, query(c.query), -EINVAL);
		ktest_log::stop();
		if (!ktest_log::contains(c.message))
			ktest_fail(t, __FILE__, __LINE__, "no \"%s\" for query \"%s\"", c.message, c.query);
	}
	// The control file: an empty write, an oversized one, a good one.
	KT_EXPECT_EQ(t, ddebug_control_write("", 0), 0);
	char *big = (char *)vmalloc(4096);
	memset(big, ' ', 4096);
	KT_EXPECT_EQ(t, ddebug_control_write(big, 4096), -E2BIG);
	vfree(big);
	const char w[] = "func ddtest_site_b +p\n";
	KT_EXPECT_EQ(t, ddebug_control_write(w, sizeof(w) - 1), (ssize_t)sizeof(w) - 1);
	query("module dynamic_debug_test =_");
}

static void parameters_and_prefix(struct ktest *t)
{
	char param[] = "dyndbg";
	KT_EXPECT_EQ(t, ddebug_dyndbg_module_param_cb(param, nullptr, "dynamic_debug_test"), 0);
	char line[256];
	KT_EXPECT(t, listing_line("probe b", line, sizeof(line)) && strstr(line, " =p \""));
	char other[] = "other";
	KT_EXPECT_EQ(t, ddebug_dyndbg_module_param_cb(other, nullptr, "dynamic_debug_test"), -ENOENT);
	char dotted[] = "dynamic_debug_test.dyndbg";
	char off[] = "=_";
	KT_EXPECT_EQ(t, ddebug_dyndbg_param_cb(dotted, off, nullptr, 0), 0);
	KT_EXPECT(t, listing_line("probe b", line, sizeof(line)) && strstr(line, " =_ \""));

	struct _ddebug d = {"mod", "fn", "file.cpp", "x", 42, _DPRINTK_FLAGS_INCL_TID | _DPRINTK_FLAGS_INCL_MODNAME |
	                                                      _DPRINTK_FLAGS_INCL_FUNCNAME | _DPRINTK_FLAGS_INCL_LINENO};
	char buf[64], want[64];
	snprintf(want, sizeof(want), "[%d] mod:fn:42: ", current->pid);
	KT_EXPECT_STREQ(t, dynamic_emit_prefix(&d, buf), want);
	d.flags = 0;
	KT_EXPECT_STREQ(t, dynamic_emit_prefix(&d, buf), "");
	// A long name is cut at 63 characters.
	char longname[100];
	memset(longname, 'n', 99);
	longname[99] = '\0';
	d.modname = longname;
	d.flags = _DPRINTK_FLAGS_INCL_MODNAME;
	KT_EXPECT_EQ(t, strlen(dynamic_emit_prefix(&d, buf)), 63);
}

KTEST_SUITE(dynamic_debug, "dynamic_debug",
	KTEST_CASE(sites_switch_on_and_off),
	KTEST_CASE(match_criteria),
	KTEST_CASE(query_errors),
	KTEST_CASE(parameters_and_prefix));
