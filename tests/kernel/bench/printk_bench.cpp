// Instructions per printk of a short line: the window covers kBenchLines
// calls, with the console below the message level (stored only) and above it
// (stored and written to the serial console).
#include "../ktest.h"
#include "bench.h"
#include <zorva/printk.h>

static constexpr int kBenchLines = 100;

static void run_window(int loglevel)
{
	int saved = console_loglevel;
	console_loglevel = loglevel;
	BENCH_WINDOW_START();
	for (int i = 0; i < kBenchLines; i++)
		printk(KERN_INFO "bench: a short line\n");
	BENCH_WINDOW_STOP();
	console_loglevel = saved;
}

static void printk_console_off(struct ktest *t) { run_window(CONSOLE_LOGLEVEL_MIN); }
static void printk_console_on(struct ktest *t) { run_window(CONSOLE_LOGLEVEL_DEBUG); }

KTEST_SUITE(bench_printk, "bench.printk",
	KTEST_CASE(printk_console_off),
	KTEST_CASE(printk_console_on));
