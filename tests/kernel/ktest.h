// In-kernel test suites. A suite is a table of cases registered at link time;
// the test build runs the suites named by "ktest=" on the command line and
// reports one line per case and a summary, then ends the machine with the
// result as its exit status.
#pragma once

#include <zorva/types.h>
#include <zorva/compiler.h>
#include <zorva/printk.h>
#include <zorva/string.h>
#include <zorva/kernel.h>

struct ktest {
	const char *suite;
	const char *name;
	int failures;
};

struct ktest_case {
	const char *name;
	void (*run)(struct ktest *t);
};

struct ktest_suite {
	const char *name;
	const struct ktest_case *cases;
	size_t count;
	// Optional: runs before the first case; a non-zero result fails the suite.
	int (*setup)(void);
};

__BEGIN_C
void ktest_fail(struct ktest *t, const char *file, int line, const char *fmt, ...) __printf(4, 5);
__END_C

#define KTEST_SUITE(ident, suite_name, ...)                                            \
	static const struct ktest_case ident##_cases[] = {__VA_ARGS__};                    \
	static const struct ktest_suite ident##_suite __used __section(".ktest.suites")    \
		__aligned(8) = {suite_name, ident##_cases, ARRAY_SIZE(ident##_cases), nullptr}

#define KTEST_CASE(fn) {#fn, fn}

#define KT_EXPECT(t, cond)                                                             \
	do {                                                                               \
		if (!(cond))                                                                   \
			ktest_fail(t, __FILE__, __LINE__, "expected %s", #cond);                   \
	} while (0)

#define KT_EXPECT_EQ(t, a, b)                                                          \
	do {                                                                               \
		long long __a = (long long)(a), __b = (long long)(b);                          \
		if (__a != __b)                                                                \
			ktest_fail(t, __FILE__, __LINE__, "%s == %s: %lld != %lld", #a, #b, __a, __b); \
	} while (0)

#define KT_EXPECT_STREQ(t, a, b)                                                       \
	do {                                                                               \
		const char *__a = (a), *__b = (b);                                             \
		if (!__a || !__b || strcmp(__a, __b))                                          \
			ktest_fail(t, __FILE__, __LINE__, "%s == %s: \"%s\" != \"%s\"", #a, #b,      \
			           __a ? __a : "(null)", __b ? __b : "(null)");                    \
	} while (0)

#define KT_EXPECT_MEMEQ(t, a, b, n)                                                    \
	do {                                                                               \
		if (memcmp((a), (b), (n)))                                                     \
			ktest_fail(t, __FILE__, __LINE__, "%s and %s differ in %zu bytes", #a, #b,   \
			           (size_t)(n));                                                   \
	} while (0)
