// The runner of the test build: picks the suites named by "ktest=" on the
// command line (a comma-separated list; a name selects the suite of that name
// and every suite whose name starts with it and a dot), runs every case and
// reports through the kernel log, then exits through semihosting (the exit
// status is the result) and, should the emulator go on, powers the machine
// off through the firmware.
#include "ktest.h"
#include <zorva/kernel.h>
#include <zorva/sprintf.h>
#include <zorva/start.h>
#include <zorva/reboot.h>
#include <asm/semihost.h>

extern "C" const struct ktest_suite __start_ktest_suites[];
extern "C" const char __stop_ktest_suites[];

namespace {

// `list` is the option value: names separated by commas, ended by a blank or
// the end of the line.
bool name_selected(const char *suite, const char *list)
{
	for (const char *p = list; *p && *p != ' ';) {
		size_t n = 0;
		while (p[n] && p[n] != ',' && p[n] != ' ')
			n++;
		if (n && !strncmp(suite, p, n) && (suite[n] == 0 || suite[n] == '.'))
			return true;
		p += n;
		if (*p == ',')
			p++;
	}
	return false;
}

const char *find_selection(const char *cmdline)
{
	for (const char *p = cmdline; p && *p; p++) {
		if ((p == cmdline || p[-1] == ' ') && !strncmp(p, "ktest=", 6))
			return p + 6;
	}
	return nullptr;
}

// Reports `status` to the emulator; when that returns, powers off.
__noreturn void finish(int status)
{
	u64 block[2] = {SEMIHOST_ADP_STOPPED_APPLICATION_EXIT, (u64)(s64)status};
	semihost_call(SEMIHOST_SYS_EXIT, (u64)block);
	kernel_power_off();
	for (;;)
		wfi();
}

} // namespace

extern "C" void ktest_fail(struct ktest *t, const char *file, int line, const char *fmt, ...)
{
	char msg[512];
	va_list ap;
	va_start(ap, fmt);
	vsnprintf(msg, sizeof(msg), fmt, ap);
	va_end(ap);
	t->failures++;
	printk(KERN_ERR "ktest: %s.%s: %s:%d: %s\n", t->suite, t->name, file, line, msg);
}

extern "C" void ktest_boot_entry(void)
{
	const char *sel = find_selection(cmdline_raw);
	int passed = 0, failed = 0, suites = 0;
	const struct ktest_suite *begin = __start_ktest_suites;
	const struct ktest_suite *end = (const struct ktest_suite *)__stop_ktest_suites;

	if (!sel) {
		printk(KERN_ERR "ktest: no suites named (ktest=...)\n");
		finish(2);
	}
	for (const struct ktest_suite *s = begin; s < end; s++) {
		if (!name_selected(s->name, sel))
			continue;
		suites++;
		if (s->setup && s->setup()) {
			printk(KERN_ERR "ktest: suite %s: setup failed\n", s->name);
			failed++;
			continue;
		}
		for (size_t i = 0; i < s->count; i++) {
			struct ktest t = {s->name, s->cases[i].name, 0};
			s->cases[i].run(&t);
			if (t.failures) {
				failed++;
				printk(KERN_ERR "ktest: FAIL %s.%s\n", s->name, t.name);
			} else {
				passed++;
				printk(KERN_ERR "ktest: ok %s.%s\n", s->name, t.name);
			}
		}
	}
	if (!suites) {
		printk(KERN_ERR "ktest: no suite matches '%s'\n", sel);
		finish(2);
	}
	printk(KERN_ERR "ktest: %d passed, %d failed\n", passed, failed);
	finish(failed ? 1 : 0);
}
