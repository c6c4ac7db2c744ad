// In-kernel test suites. A suite is a table of cases registered at link time;
// the test build runs the suites named by "ktest=" on the command line and
// reports one line per case and a closing line "ktest: N passed, M failed",
// then ends the machine with the result as its exit status (semihosting).
//
// A panic, a power-off, a restart or a halt during a run ends it at once
// with a failing status, unless the running suite declares that it ends that
// way (KTEST_SUITE_ENDING): such a suite runs alone, and a case of it that
// returns has failed.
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

// How a suite's cases end the machine.
enum ktest_end {
	KTEST_RETURNS = 0,       // every case returns
	KTEST_ENDS_IN_PANIC,     // each case ends in a panic (an oops, a BUG...)
	KTEST_ENDS_MACHINE_DOWN, // each case powers off, restarts or halts
};

// Exit statuses of a run.
#define KTEST_EXIT_PASSED 0
#define KTEST_EXIT_FAILED 1        // a case failed
#define KTEST_EXIT_NO_SUITE 2      // no suite named or matched, or a bad selection
#define KTEST_EXIT_PANIC 3         // an unexpected panic
#define KTEST_EXIT_MACHINE_DOWN 4  // an unexpected power-off, restart or halt

struct ktest_suite {
	const char *name;
	const struct ktest_case *cases;
	size_t count;
	// Optional: runs before the first case; a non-zero result fails the suite.
	int (*setup)(void);
	enum ktest_end ends;
	// Each case runs in a kernel thread of its own (the runner waits for
	// it): for cases that sleep.
	bool in_threads;
	// Its cases provoke lock-validator reports on purpose; in any other
	// suite a report fails the run (scripts/ktest-verdict.sh).
	bool lock_reports;
};

__BEGIN_C
void ktest_fail(struct ktest *t, const char *file, int line, const char *fmt, ...) __printf(4, 5);
// Runs fn(arg) in a kernel thread of its own and waits until it has gone
// (the runner is the boot CPU's idle task, which may not sleep: code that
// sleeps runs here). fn's result, or a negative error when no thread could
// be made or it got stuck with nothing left to run.
int ktest_run_in_thread(int (*fn)(void *arg), void *arg);
// Lets this CPU's ksoftirqd, when a raise in task context woke it, run
// what is pending: the runner (the idle task) gives it the CPU. Afterwards a
// bottom-half enable runs softirqs in the caller again.
void ktest_let_ksoftirqd_run(void);
// The value of the word "<name>=<value>" on the command line, copied into
// `buf` (cut to its size); null when the line has no such word.
const char *ktest_cmdline_value(const char *name, char *buf, size_t size);
__END_C

#define KTEST_SUITE_ENDING(ident, suite_name, end, ...)                                \
	static const struct ktest_case ident##_cases[] = {__VA_ARGS__};                    \
	static const struct ktest_suite ident##_suite __used __section(".ktest.suites")    \
		__aligned(8) = {suite_name, ident##_cases, ARRAY_SIZE(ident##_cases), nullptr, end}

#define KTEST_SUITE(ident, suite_name, ...) KTEST_SUITE_ENDING(ident, suite_name, KTEST_RETURNS, __VA_ARGS__)

// A suite whose cases may sleep: each runs in a kernel thread of its own.
#define KTEST_SUITE_IN_THREADS(ident, suite_name, ...)                                 \
	static const struct ktest_case ident##_cases[] = {__VA_ARGS__};                    \
	static const struct ktest_suite ident##_suite __used __section(".ktest.suites")    \
		__aligned(8) = {suite_name, ident##_cases, ARRAY_SIZE(ident##_cases), nullptr,  \
		                KTEST_RETURNS, true}

// A suite whose cases provoke lock-validator reports and check them.
#define KTEST_SUITE_LOCK_REPORTS(ident, suite_name, ...)                               \
	static const struct ktest_case ident##_cases[] = {__VA_ARGS__};                    \
	static const struct ktest_suite ident##_suite __used __section(".ktest.suites")    \
		__aligned(8) = {suite_name, ident##_cases, ARRAY_SIZE(ident##_cases), nullptr, KTEST_RETURNS, false, \
		                true}

// The same, for cases that sleep (each in a kernel thread of its own).
#define KTEST_SUITE_LOCK_REPORTS_IN_THREADS(ident, suite_name, ...)                    \
	static const struct ktest_case ident##_cases[] = {__VA_ARGS__};                    \
	static const struct ktest_suite ident##_suite __used __section(".ktest.suites")    \
		__aligned(8) = {suite_name, ident##_cases, ARRAY_SIZE(ident##_cases), nullptr, KTEST_RETURNS, true, \
		                true}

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
