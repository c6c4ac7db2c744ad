// Boot and module parameters: the parser over a fixture table, the standard
// value types, strings, arrays, the parameter files and the registration
// macros.
#define MODULE_PARAM_PREFIX "ktestmod."
#include "ktest.h"
#include <asm/memory.h>
#include "log_capture.h"
#include <zorva/moduleparam.h>
#include <zorva/module.h>
#include <zorva/kernel.h>
#include <zorva/errno.h>
#include <zorva/err.h>
#include <zorva/slab.h>
#include <asm/irqflags.h>

namespace {

constexpr struct param_record record(const char *name, const struct param_ops *ops, void *arg,
                                     s8 level = -1, u8 flags = 0, u16 perm = 0)
{
	struct param_record kp = {};
	kp.name = name;
	kp.ops = ops;
	kp.perm = perm;
	kp.level = level;
	kp.flags = flags;
	kp.arg = arg;
	return kp;
}

// --- The parser over a fixture table -------------------------------------

int foo_bar, x, late, danger;
bool flag;
u8 small;
char str[8];
const struct param_string_desc str_desc = {sizeof(str), str};
int arr[3];
unsigned int arr_num;
const struct param_array_desc arr_desc = {3, sizeof(int), &arr_num, &param_ops_int, arr};

int enable_irqs(const char *val, const struct param_record *kp)
{
	arch_local_irq_enable();
	return 0;
}
const struct param_ops irq_enabling_ops = {0, enable_irqs, nullptr, nullptr};

struct param_record fixture[9];

void fixture_reset(void)
{
	fixture[0] = record("foo_bar", &param_ops_int, &foo_bar);
	fixture[1] = record("x", &param_ops_int, &x);
	fixture[2] = record("flag", &param_ops_bool, &flag);
	fixture[3] = record("small", &param_ops_byte, &small);
	fixture[4] = record("str", &param_ops_string, nullptr);
	fixture[4].str = &str_desc;
	fixture[5] = record("arr", &param_array_ops, nullptr);
	fixture[5].arr = &arr_desc;
	fixture[6] = record("late", &param_ops_int, &late, 3);
	fixture[7] = record("danger", &param_ops_int, &danger, -1, PARAM_FL_UNSAFE);
	fixture[8] = record("irqon", &irq_enabling_ops, nullptr);
	foo_bar = x = late = danger = 0;
	flag = false;
	small = 0;
	memset(str, 0, sizeof(str));
	memset(arr, 0, sizeof(arr));
	arr_num = 0;
}

char *parse(char *line, s16 min_level = -1, s16 max_level = -1, param_unknown_fn unknown = nullptr,
            void *arg = nullptr)
{
	return parse_args("t", line, fixture, ARRAY_SIZE(fixture), min_level, max_level, arg, unknown);
}

void parse_args_applies_words(struct ktest *t)
{
	fixture_reset();
	char line[] = "  foo-bar=1 flag x=0x10\tsmall=0377 str=\"a b\" arr=4,5  ";
	KT_EXPECT(t, parse(line) == nullptr);
	KT_EXPECT_EQ(t, foo_bar, 1);
	KT_EXPECT(t, flag);
	KT_EXPECT_EQ(t, x, 16);
	KT_EXPECT_EQ(t, small, 255);
	KT_EXPECT_STREQ(t, str, "a b");
	KT_EXPECT_EQ(t, arr_num, 2);
	KT_EXPECT_EQ(t, arr[1], 5);

	// Quotes around the whole word, and a later word overriding an earlier.
	char quoted[] = "\"x=-7\" foo_bar=2 foo_bar=3";
	KT_EXPECT(t, parse(quoted) == nullptr);
	KT_EXPECT_EQ(t, x, -7);
	KT_EXPECT_EQ(t, foo_bar, 3);

	char empty[] = " \t ";
	KT_EXPECT(t, parse(empty) == nullptr);
}

void parse_args_reports_bad_words(struct ktest *t)
{
	static const struct {
		const char *line;
		int err;
		const char *message;
	} cases[] = {
		{"x", -EINVAL, "t: `' invalid for parameter `x'\n"},
		{"x=abc", -EINVAL, "t: `abc' invalid for parameter `x'\n"},
		{"small=300", -ERANGE, "t: `300' invalid for parameter `small'\n"},
		{"nosuch=1", -ENOENT, "t: Unknown parameter `nosuch'\n"},
		{"str=12345678", -ENOSPC, "t: `12345678' too large for parameter `str'\n"},
		{"str=12345678", -ENOSPC, "str: string doesn't fit in 7 chars.\n"},
		{"arr", -EINVAL, "t: `' invalid for parameter `arr'\n"},
		{"flag=maybe", -EINVAL, "t: `maybe' invalid for parameter `flag'\n"},
		// Later words are still applied; the last error is the result.
		{"x=5 nosuch x=6 flag=maybe", -EINVAL, "t: Unknown parameter `nosuch'\n"},
	};
	for (const auto &c : cases) {
		char line[64];
		fixture_reset();
		strlcpy(line, c.line, sizeof(line));
		ktest_log::start();
		char *ret = parse(line);
		ktest_log::stop();
		KT_EXPECT(t, IS_ERR(ret));
		KT_EXPECT_EQ(t, PTR_ERR(ret), c.err);
		if (!ktest_log::contains(c.message))
			ktest_fail(t, __FILE__, __LINE__, "'%s': no message \"%s\"", c.line, c.message);
	}
	KT_EXPECT_EQ(t, x, 6);
	KT_EXPECT(t, !flag);
}

void parse_args_stops_at_double_dash(struct ktest *t)
{
	fixture_reset();
	char line[] = "x=1 -- a b=\"c d\" x=2";
	char *rest = parse(line);
	KT_EXPECT_STREQ(t, rest, "a b=\"c d\" x=2");
	KT_EXPECT_EQ(t, x, 1);

	char at_end[] = "x=3 --";
	rest = parse(at_end);
	KT_EXPECT(t, rest && !IS_ERR(rest) && !*rest);

	// An error before the "--" wins over the rest of the line.
	char failed[] = "nosuch -- a";
	KT_EXPECT_EQ(t, PTR_ERR(parse(failed)), -ENOENT);

	// "--" with a value is an ordinary word.
	char valued[] = "--=1 x=4";
	KT_EXPECT_EQ(t, PTR_ERR(parse(valued)), -ENOENT);
	KT_EXPECT_EQ(t, x, 4);
}

void parse_args_honours_levels(struct ktest *t)
{
	static const struct {
		s16 min, max;
		int late;
	} cases[] = {{-1, -1, 0}, {2, 2, 0}, {3, 3, 5}, {0, 7, 5}, {4, 7, 0}};
	for (const auto &c : cases) {
		char line[] = "late=5 x=1";
		fixture_reset();
		KT_EXPECT(t, parse(line, c.min, c.max) == nullptr);
		KT_EXPECT_EQ(t, late, c.late);
		KT_EXPECT_EQ(t, x, c.min <= -1 && -1 <= c.max ? 1 : 0);
	}
}

struct unknown_call {
	char param[16];
	char val[16];
	bool has_val;
	const char *doing;
	void *arg;
};
unknown_call unknown_calls[8];
int unknown_count;

int record_unknown(char *param, char *val, const char *doing, void *arg)
{
	unknown_call &c = unknown_calls[unknown_count++ % ARRAY_SIZE(unknown_calls)];
	strlcpy(c.param, param, sizeof(c.param));
	c.has_val = val != nullptr;
	strlcpy(c.val, val ? val : "", sizeof(c.val));
	c.doing = doing;
	c.arg = arg;
	return strcmp(param, "bad") ? 0 : -EINVAL;
}

void parse_args_passes_unknown_words(struct ktest *t)
{
	int cookie;
	fixture_reset();
	unknown_count = 0;
	char line[] = "a=1 b foo_bar=3 \"c=d e\" f=\"g h\"";
	KT_EXPECT(t, parse(line, -1, -1, record_unknown, &cookie) == nullptr);
	KT_EXPECT_EQ(t, foo_bar, 3);
	KT_EXPECT_EQ(t, unknown_count, 4);
	static const struct {
		const char *param, *val;
		bool has_val;
	} want[] = {{"a", "1", true}, {"b", "", false}, {"c", "d e", true}, {"f", "g h", true}};
	for (unsigned i = 0; i < ARRAY_SIZE(want); i++) {
		KT_EXPECT_STREQ(t, unknown_calls[i].param, want[i].param);
		KT_EXPECT_STREQ(t, unknown_calls[i].val, want[i].val);
		KT_EXPECT_EQ(t, unknown_calls[i].has_val, want[i].has_val);
		KT_EXPECT_STREQ(t, unknown_calls[i].doing, "t");
		KT_EXPECT(t, unknown_calls[i].arg == &cookie);
	}

	// The handler's error is reported like a parameter's.
	char bad[] = "bad=v";
	ktest_log::start();
	char *ret = parse(bad, -1, -1, record_unknown, nullptr);
	ktest_log::stop();
	KT_EXPECT_EQ(t, PTR_ERR(ret), -EINVAL);
	KT_EXPECT(t, ktest_log::contains("t: `v' invalid for parameter `bad'\n"));
}

void parse_args_reports_unsafe_and_irq_enabling(struct ktest *t)
{
	fixture_reset();
	char line[] = "danger=4";
	ktest_log::start();
	KT_EXPECT(t, parse(line) == nullptr);
	ktest_log::stop();
	KT_EXPECT_EQ(t, danger, 4);
	KT_EXPECT(t, ktest_log::contains("Setting dangerous option danger - tainting kernel\n"));

	char irq_line[] = "irqon=1";
	unsigned long flags = arch_local_irq_save();
	ktest_log::start();
	KT_EXPECT(t, parse(irq_line) == nullptr);
	ktest_log::stop();
	arch_local_irq_restore(flags);
	KT_EXPECT(t, ktest_log::contains("t: option 'irqon' enabled irq's!\n"));

	// With interrupts on from the start there is nothing to report.
	char again[] = "irqon=1";
	ktest_log::start();
	parse(again);
	ktest_log::stop();
	KT_EXPECT(t, !ktest_log::contains("enabled irq's"));
}

// --- Standard value types ------------------------------------------------

void standard_types_set_and_get(struct ktest *t)
{
	// Rows of one type share a variable, so a failed set must leave the
	// value of the row before.
	static const struct {
		const struct param_ops *ops;
		const char *val;
		int ret;
		const char *shown;
	} rows[] = {
		{&param_ops_byte, "255", 0, "255\n"},
		{&param_ops_byte, "256", -ERANGE, "255\n"},
		{&param_ops_byte, "0x10", 0, "16\n"},
		{&param_ops_byte, "-1", -EINVAL, "16\n"},
		{&param_ops_byte, "", -EINVAL, "16\n"},
		{&param_ops_byte, "12\n", 0, "12\n"},
		{&param_ops_byte, " 1", -EINVAL, "12\n"},
		{&param_ops_short, "-32768", 0, "-32768\n"},
		{&param_ops_short, "32768", -ERANGE, "-32768\n"},
		{&param_ops_short, "077", 0, "63\n"},
		{&param_ops_ushort, "65535", 0, "65535\n"},
		{&param_ops_ushort, "65536", -ERANGE, "65535\n"},
		{&param_ops_int, "0x7fffffff", 0, "2147483647\n"},
		{&param_ops_int, "-2147483649", -ERANGE, "2147483647\n"},
		{&param_ops_int, "+5", 0, "5\n"},
		{&param_ops_int, "5x", -EINVAL, "5\n"},
		{&param_ops_int, "09", -EINVAL, "5\n"},
		{&param_ops_uint, "4294967295", 0, "4294967295\n"},
		{&param_ops_uint, "4294967296", -ERANGE, "4294967295\n"},
		{&param_ops_uint, "-1", -EINVAL, "4294967295\n"},
		{&param_ops_long, "-9223372036854775808", 0, "-9223372036854775808\n"},
		{&param_ops_long, "9223372036854775808", -ERANGE, "-9223372036854775808\n"},
		{&param_ops_ulong, "18446744073709551615", 0, "18446744073709551615\n"},
		{&param_ops_ulong, "18446744073709551616", -ERANGE, "18446744073709551615\n"},
		{&param_ops_ullong, "0xffffffffffffffff", 0, "18446744073709551615\n"},
		{&param_ops_bool, "y", 0, "Y\n"},
		{&param_ops_bool, "N", 0, "N\n"},
		{&param_ops_bool, "1", 0, "Y\n"},
		{&param_ops_bool, "0", 0, "N\n"},
		{&param_ops_bool, "on", 0, "Y\n"},
		{&param_ops_bool, "off", 0, "N\n"},
		{&param_ops_bool, "maybe", -EINVAL, "N\n"},
		{&param_ops_bool, nullptr, 0, "Y\n"},
		{&param_ops_invbool, "y", 0, "Y\n"},
		{&param_ops_invbool, "n", 0, "N\n"},
		{&param_ops_invbool, "x", -EINVAL, "N\n"},
		{&param_ops_bint, "Y", 0, "1\n"},
		{&param_ops_bint, "0", 0, "0\n"},
		{&param_ops_bint, nullptr, 0, "1\n"},
		{&param_ops_bint, "2", -EINVAL, "1\n"},
	};
	union {
		unsigned long long wide;
		bool b;
	} var;
	const struct param_ops *current_ops = nullptr;
	char buf[64];

	for (const auto &r : rows) {
		if (r.ops != current_ops) {
			var.wide = 0;
			current_ops = r.ops;
		}
		struct param_record kp = record("v", r.ops, &var);
		int ret = r.ops->set(r.val, &kp);
		int len = r.ops->get(buf, &kp);
		if (ret != r.ret || strcmp(buf, r.shown) || len != (int)strlen(r.shown))
			ktest_fail(t, __FILE__, __LINE__, "set '%s': %d, shows \"%s\" (%d)", r.val ? r.val : "(none)",
			           ret, buf, len);
	}
	// An inverted boolean stores the opposite of what it shows.
	bool inverted = false;
	struct param_record inv = record("i", &param_ops_invbool, &inverted);
	KT_EXPECT_EQ(t, param_set_invbool("n", &inv), 0);
	KT_EXPECT(t, inverted);
	KT_EXPECT_EQ(t, param_set_invbool("Y", &inv), 0);
	KT_EXPECT(t, !inverted);

	KT_EXPECT(t, param_ops_bool.flags & PARAM_OPS_NOARG);
	KT_EXPECT(t, param_ops_bint.flags & PARAM_OPS_NOARG);
	KT_EXPECT(t, !(param_ops_int.flags & PARAM_OPS_NOARG));
}

void bool_enable_only(struct ktest *t)
{
	static const struct {
		bool before;
		const char *val;
		int ret;
		bool after;
	} cases[] = {
		{false, "n", 0, false}, {false, "y", 0, true}, {true, "n", -EROFS, true},
		{true, "1", 0, true},   {false, nullptr, 0, true}, {false, "x", -EINVAL, false},
	};
	for (const auto &c : cases) {
		bool var = c.before;
		struct param_record kp = record("b", &param_ops_bool, &var);
		KT_EXPECT_EQ(t, param_set_bool_enable_only(c.val, &kp), c.ret);
		KT_EXPECT_EQ(t, var, c.after);
	}
}

void charp_strings(struct ktest *t)
{
	static char long_value[1026];
	char *var = nullptr;
	char buf[1100];
	struct param_record kp = record("p", &param_ops_charp, &var);

	// With the allocator working, the variable gets a copy of the value.
	char value[] = "hello";
	KT_EXPECT_EQ(t, param_set_charp(value, &kp), 0);
	KT_EXPECT(t, var != value && kmem_is_slab_object(var));
	KT_EXPECT_STREQ(t, var, "hello");
	KT_EXPECT_EQ(t, param_get_charp(buf, &kp), 6);
	KT_EXPECT_STREQ(t, buf, "hello\n");

	memset(long_value, 'a', 1024);
	long_value[1024] = '\0';
	KT_EXPECT_EQ(t, param_set_charp(long_value, &kp), 0);
	KT_EXPECT_EQ(t, strlen(var), 1024);

	long_value[1024] = 'a';
	long_value[1025] = '\0';
	char *before = var;
	ktest_log::start();
	KT_EXPECT_EQ(t, param_set_charp(long_value, &kp), -ENOSPC);
	ktest_log::stop();
	KT_EXPECT(t, var == before);
	KT_EXPECT(t, ktest_log::contains("p: string parameter too long\n"));

	// The setter's copy goes with the parameter; a string the setter did not
	// allocate is left alone.
	param_free_charp(&var);
	char *plain = value;
	param_free_charp(&plain);
	KT_EXPECT(t, plain == value && value[0] == 'h');
}

void copied_strings(struct ktest *t)
{
	char buf[16] = "init";
	const struct param_string_desc desc = {sizeof(buf), buf};
	struct param_record kp = record("s", &param_ops_string, nullptr);
	char out[64];

	kp.str = &desc;
	KT_EXPECT_EQ(t, param_set_copystring("123456789012345", &kp), 0);
	KT_EXPECT_STREQ(t, buf, "123456789012345");
	ktest_log::start();
	KT_EXPECT_EQ(t, param_set_copystring("1234567890123456", &kp), -ENOSPC);
	ktest_log::stop();
	KT_EXPECT(t, ktest_log::contains("s: string doesn't fit in 15 chars.\n"));
	KT_EXPECT_STREQ(t, buf, "123456789012345");
	KT_EXPECT_EQ(t, param_get_string(out, &kp), 16);
	KT_EXPECT_STREQ(t, out, "123456789012345\n");
}

// --- Arrays --------------------------------------------------------------

void arrays_set_and_get(struct ktest *t)
{
	static const struct {
		const char *val;
		int ret;
		unsigned int num;
		const char *shown;
		const char *message;
	} cases[] = {
		{"1,2,3", 0, 3, "1,2,3\n", nullptr},
		{"7", 0, 1, "7\n", nullptr},
		{"4,5,6,7", -EINVAL, 3, "4,5,6\n", "a: can only take 3 arguments\n"},
		{"", -EINVAL, 0, "", nullptr},
		{"8,x,9", -EINVAL, 1, "8\n", nullptr},
		{"0x10,-1,010", 0, 3, "16,-1,8\n", nullptr},
	};
	int elems[3];
	unsigned int num;
	const struct param_array_desc desc = {3, sizeof(int), &num, &param_ops_int, elems};
	struct param_record kp = record("a", &param_array_ops, nullptr);
	char buf[64];

	kp.arr = &desc;
	for (const auto &c : cases) {
		char val[32];
		strlcpy(val, c.val, sizeof(val));
		num = 99;
		kernel_param_lock(nullptr);
		ktest_log::start();
		int ret = param_array_ops.set(val, &kp);
		ktest_log::stop();
		int len = param_array_ops.get(buf, &kp);
		kernel_param_unlock(nullptr);
		KT_EXPECT_EQ(t, ret, c.ret);
		KT_EXPECT_EQ(t, num, c.num);
		KT_EXPECT_STREQ(t, buf, c.shown);
		KT_EXPECT_EQ(t, len, strlen(c.shown));
		if (c.message)
			KT_EXPECT(t, ktest_log::contains(c.message));
	}

	// Without a count every element is shown.
	bool flags[3] = {false, false, true};
	const struct param_array_desc uncounted = {3, sizeof(bool), nullptr, &param_ops_bool, flags};
	kp.arr = &uncounted;
	char val[] = "y,n";
	kernel_param_lock(nullptr);
	KT_EXPECT_EQ(t, param_array_ops.set(val, &kp), 0);
	param_array_ops.get(buf, &kp);
	kernel_param_unlock(nullptr);
	KT_EXPECT_STREQ(t, buf, "Y,N,Y\n");
}

// An array of long strings whose text exceeds a page is cut at the end of
// the caller's page; nothing is written past it.
void arrays_cut_at_page_end(struct ktest *t)
{
	static char text[3][30000];
	static char page[PAGE_SIZE + 64];
	char *elems[3] = {text[0], text[1], text[2]};
	for (int i = 0; i < 3; i++) {
		memset(text[i], 'a' + i, sizeof(text[i]) - 1);
		text[i][sizeof(text[i]) - 1] = 0;
	}
	memset(page, 0x5a, sizeof(page));
	const struct param_array_desc desc = {3, sizeof(char *), nullptr, &param_ops_charp, elems};
	struct param_record kp = record("long", &param_array_ops, nullptr);
	kp.arr = &desc;
	kernel_param_lock(nullptr);
	int len = param_array_ops.get(page, &kp);
	kernel_param_unlock(nullptr);
	KT_EXPECT_EQ(t, len, PAGE_SIZE - 1);
	KT_EXPECT_EQ(t, page[PAGE_SIZE - 1], 0);
	KT_EXPECT_EQ(t, page[29998], 'a');
	KT_EXPECT_EQ(t, page[29999], ',');
	KT_EXPECT_EQ(t, page[30000], 'b');
	bool guard_intact = true;
	for (size_t i = PAGE_SIZE; i < sizeof(page); i++)
		guard_intact &= page[i] == 0x5a;
	KT_EXPECT(t, guard_intact);
}

void *freed[8];
int free_count;

void record_free(void *arg)
{
	freed[free_count++ % ARRAY_SIZE(freed)] = arg;
}

void params_destroy_frees(struct ktest *t)
{
	const struct param_ops freeing_ops = {0, param_set_int, param_get_int, record_free};
	int scalar, counted[3], all[2], plain;
	unsigned int counted_num = 2;
	const struct param_array_desc counted_desc = {3, sizeof(int), &counted_num, &freeing_ops, counted};
	const struct param_array_desc all_desc = {2, sizeof(int), nullptr, &freeing_ops, all};
	struct param_record table[4] = {
		record("scalar", &freeing_ops, &scalar),
		record("counted", &param_array_ops, nullptr),
		record("all", &param_array_ops, nullptr),
		record("plain", &param_ops_int, &plain),
	};
	table[1].arr = &counted_desc;
	table[2].arr = &all_desc;

	free_count = 0;
	params_destroy(table, ARRAY_SIZE(table));
	KT_EXPECT_EQ(t, free_count, 5);
	KT_EXPECT(t, freed[0] == &scalar);
	KT_EXPECT(t, freed[1] == &counted[0] && freed[2] == &counted[1]);
	KT_EXPECT(t, freed[3] == &all[0] && freed[4] == &all[1]);
}

// --- Parameter files -----------------------------------------------------

void parameter_files(struct ktest *t)
{
	int value = 42, unsafe_value = 0;
	int elems[3] = {1, 2, 3};
	unsigned int num = 3;
	const struct param_array_desc desc = {3, sizeof(int), &num, &param_ops_int, elems};
	const struct param_ops no_get = {0, param_set_int, nullptr, nullptr};
	const struct param_ops no_set = {0, nullptr, param_get_int, nullptr};
	struct param_record recs[] = {
		record("value", &param_ops_int, &value, -1, 0, 0644),
		record("unsafe", &param_ops_int, &unsafe_value, -1, PARAM_FL_UNSAFE, 0600),
		record("list", &param_array_ops, nullptr, -1, 0, 0444),
		record("wo", &no_get, &value, -1, 0, 0200),
		record("ro", &no_set, &value, -1, 0, 0444),
	};
	recs[2].arr = &desc;
	struct param_attribute attrs[ARRAY_SIZE(recs)] = {};
	struct module_kobject mk = {};
	static char page[4096];

	for (unsigned i = 0; i < ARRAY_SIZE(recs); i++)
		attrs[i].param = &recs[i];

	KT_EXPECT_EQ(t, param_attr_show(&attrs[0].mattr, &mk, page), 3);
	KT_EXPECT_STREQ(t, page, "42\n");
	KT_EXPECT_EQ(t, param_attr_store(&attrs[0].mattr, &mk, "7\n", 2), 2);
	KT_EXPECT_EQ(t, value, 7);
	KT_EXPECT_EQ(t, param_attr_store(&attrs[0].mattr, &mk, "seven", 5), -EINVAL);
	KT_EXPECT_EQ(t, value, 7);

	ktest_log::start();
	KT_EXPECT_EQ(t, param_attr_store(&attrs[1].mattr, &mk, "5", 1), 1);
	ktest_log::stop();
	KT_EXPECT_EQ(t, unsafe_value, 5);
	KT_EXPECT(t, ktest_log::contains("Setting dangerous option unsafe - tainting kernel\n"));

	KT_EXPECT_EQ(t, param_attr_show(&attrs[2].mattr, &mk, page), 6);
	KT_EXPECT_STREQ(t, page, "1,2,3\n");

	KT_EXPECT_EQ(t, param_attr_show(&attrs[3].mattr, &mk, page), -EPERM);
	KT_EXPECT_EQ(t, param_attr_store(&attrs[4].mattr, &mk, "1", 1), -EPERM);
}

// --- Registration --------------------------------------------------------

int knob = 3;
module_param(knob, int, 0644);
bool core_flag;
core_param(ktest_core_flag, core_flag, bool, 0444);
char word[6];
module_param_string(word, word, sizeof(word), 0600);
int modarr[4];
unsigned int modarr_num;
module_param_array(modarr, int, &modarr_num, 0444);
int lvl;
subsys_param_cb(lvl, &param_ops_int, &lvl, 0);
int risky;
module_param_unsafe(risky, int, 0);

const struct param_record *builtin(const char *name)
{
	for (const struct param_record *kp = __start___param; kp < __stop___param; kp++)
		if (!strcmp(kp->name, name))
			return kp;
	return nullptr;
}

void registration_macros(struct ktest *t)
{
	const struct param_record *kp = builtin("ktestmod.knob");
	KT_EXPECT(t, kp && kp->ops == &param_ops_int && kp->arg == &knob && kp->perm == 0644 &&
	                 kp->level == -1 && !kp->owner && !kp->flags);
	kp = builtin("ktest_core_flag");
	KT_EXPECT(t, kp && kp->ops == &param_ops_bool && kp->arg == &core_flag && kp->perm == 0444);
	kp = builtin("ktestmod.word");
	KT_EXPECT(t, kp && kp->ops == &param_ops_string && kp->str->string == word &&
	                 kp->str->maxlen == sizeof(word));
	kp = builtin("ktestmod.modarr");
	KT_EXPECT(t, kp && kp->ops == &param_array_ops && kp->arr->max == 4 &&
	                 kp->arr->num == &modarr_num && kp->arr->elem == modarr);
	kp = builtin("ktestmod.lvl");
	KT_EXPECT(t, kp && kp->level == 4 && kp->perm == 0);
	kp = builtin("ktestmod.risky");
	KT_EXPECT(t, kp && kp->flags == PARAM_FL_UNSAFE);

	// The start function's pass over the built-in table.
	char line[] = "ktestmod.knob=5 ktest-core-flag ktestmod.word=abc ktestmod.modarr=1,2 "
	              "ktestmod.lvl=9";
	unsigned num = __stop___param - __start___param;
	KT_EXPECT(t, parse_args("t", line, __start___param, num, -1, -1, nullptr, nullptr) == nullptr);
	KT_EXPECT_EQ(t, knob, 5);
	KT_EXPECT(t, core_flag);
	KT_EXPECT_STREQ(t, word, "abc");
	KT_EXPECT_EQ(t, modarr_num, 2);
	KT_EXPECT_EQ(t, modarr[1], 2);
	KT_EXPECT_EQ(t, lvl, 0);

	char subsys_line[] = "ktestmod.lvl=9 ktestmod.knob=6";
	KT_EXPECT(t, parse_args("subsys", subsys_line, __start___param, num, 4, 4, nullptr, nullptr) ==
	                 nullptr);
	KT_EXPECT_EQ(t, lvl, 9);
	KT_EXPECT_EQ(t, knob, 5);
}

} // namespace

KTEST_SUITE(params, "params",
	KTEST_CASE(parse_args_applies_words),
	KTEST_CASE(parse_args_reports_bad_words),
	KTEST_CASE(parse_args_stops_at_double_dash),
	KTEST_CASE(parse_args_honours_levels),
	KTEST_CASE(parse_args_passes_unknown_words),
	KTEST_CASE(parse_args_reports_unsafe_and_irq_enabling),
	KTEST_CASE(standard_types_set_and_get),
	KTEST_CASE(bool_enable_only),
	KTEST_CASE(charp_strings),
	KTEST_CASE(copied_strings),
	KTEST_CASE(arrays_set_and_get),
	KTEST_CASE(arrays_cut_at_page_end),
	KTEST_CASE(params_destroy_frees),
	KTEST_CASE(parameter_files),
	KTEST_CASE(registration_macros));
