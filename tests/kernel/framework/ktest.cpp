// The runner of the test build: picks the suites named by "ktest=" on the
// command line (a comma-separated list; a name selects the suite of that name
// and every suite whose name starts with it and a dot), runs every case and
// reports through the kernel log, then exits through semihosting (the exit
// status is the result) and, should the emulator go on, powers the machine
// off through the firmware.
//
// From the early options on, the runner listens on the panic and reboot
// chains: a panic, power-off, restart or halt that the running suite does not
// declare ends the emulator at once with a failing status and a line saying
// why, instead of leaving a spinning or silently stopped machine behind.
#include "ktest.h"
#include <zorva/kernel.h>
#include <zorva/sprintf.h>
#include <zorva/start.h>
#include <zorva/init.h>
#include <zorva/panic.h>
#include <zorva/notifier.h>
#include <zorva/reboot.h>
#include <zorva/sched.h>
#include <zorva/gfp.h>
#include <zorva/task.h>
#include <zorva/signal.h>
#include <zorva/errno.h>
#include <asm/semihost.h>
#include <zorva/irqflags.h>
#include <asm/sysreg.h>
#include <zorva/jiffies.h>
#include <zorva/interrupt.h>

extern "C" const struct ktest_suite __start_ktest_suites[];
extern "C" const char __stop_ktest_suites[];

namespace {

// The suite and case running now (none before the first and after the last).
const struct ktest_suite *running_suite;
const char *running_case;
int passed, failed;
// Set once the run is being ended on purpose, or from a notifier: nothing
// then counts as unexpected any more.
bool ending;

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

const struct ktest_suite *suites_begin() { return __start_ktest_suites; }
const struct ktest_suite *suites_end() { return (const struct ktest_suite *)__stop_ktest_suites; }

// Reports `status` to the emulator; when that returns, powers off.
__noreturn void finish(int status)
{
	ending = true;
	u64 block[2] = {SEMIHOST_ADP_STOPPED_APPLICATION_EXIT, (u64)(s64)status};
	semihost_call(SEMIHOST_SYS_EXIT, (u64)block);
	kernel_power_off();
	for (;;)
		wfi();
}

void print_closing_line(void)
{
	printk(KERN_ERR "ktest: %d passed, %d failed\n", passed, failed);
}

const char *case_name(void) { return running_case ? running_case : "(no case)"; }
const char *suite_name(void) { return running_suite ? running_suite->name : "(no suite)"; }

// An end the running suite declared counts as the case passing: the run is
// over with it (such a suite runs alone).
__noreturn void end_as_declared(const char *how)
{
	passed++;
	printk(KERN_ERR "ktest: ok %s.%s: ended in a %s, as declared\n", suite_name(), case_name(), how);
	print_closing_line();
	finish(failed ? KTEST_EXIT_FAILED : KTEST_EXIT_PASSED);
}

int on_panic(struct notifier_entry *, unsigned long, void *data)
{
	if (ending)
		return NOTIFY_DONE;
	if (running_suite && running_suite->ends == KTEST_ENDS_IN_PANIC)
		end_as_declared("panic");
	ending = true;
	printk(KERN_EMERG "ktest: %s.%s: unexpected panic: %s\n", suite_name(), case_name(),
	       (const char *)data);
	finish(KTEST_EXIT_PANIC);
}

int on_reboot(struct notifier_entry *, unsigned long event, void *)
{
	if (ending)
		return NOTIFY_DONE;
	const char *how = event == SYS_POWER_OFF ? "power-off" : event == SYS_HALT ? "halt" : "restart";
	if (running_suite && running_suite->ends == KTEST_ENDS_MACHINE_DOWN) {
		// The machine goes down for real: how it ends is the test.
		printk(KERN_ERR "ktest: %s.%s: %s, as declared\n", suite_name(), case_name(), how);
		ending = true;
		return NOTIFY_DONE;
	}
	ending = true;
	printk(KERN_EMERG "ktest: %s.%s: unexpected %s\n", suite_name(), case_name(), how);
	finish(KTEST_EXIT_MACHINE_DOWN);
}

// Runs last on the panic chain, so that the other listeners have reported.
struct notifier_entry panic_listener = {on_panic, nullptr, S32_MIN};
// Runs first on the reboot chain, before anything is shut down.
struct notifier_entry reboot_listener = {on_reboot, nullptr, S32_MAX};

int ktest_listen(char *)
{
	static bool listening;
	if (!listening) {
		listening = true;
		atomic_notifier_chain_register(&panic_notifier_list, &panic_listener);
		register_reboot_notifier(&reboot_listener);
	}
	return 0;
}
early_param("ktest", ktest_listen);

// A suite that ends the machine must be the only one selected: nothing
// after it could run.
bool selection_valid(const char *sel)
{
	int selected = 0, ending_suites = 0;
	for (const struct ktest_suite *s = suites_begin(); s < suites_end(); s++) {
		if (!name_selected(s->name, sel))
			continue;
		selected++;
		if (s->ends != KTEST_RETURNS)
			ending_suites++;
	}
	if (!selected) {
		printk(KERN_ERR "ktest: no suite matches '%.*s'\n", (int)strcspn(sel, " "), sel);
		return false;
	}
	if (ending_suites && selected > 1) {
		printk(KERN_ERR "ktest: '%.*s' selects a suite that ends the machine among others\n",
		       (int)strcspn(sel, " "), sel);
		return false;
	}
	return true;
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

namespace {

struct thread_run {
	int (*fn)(void *arg);
	void *arg;
	int result;
	int done;
};

int thread_run_entry(void *data)
{
	auto *run = static_cast<struct thread_run *>(data);
	run->result = run->fn(run->arg);
	WRITE_ONCE(run->done, 1);
	do_exit(0);
}

} // namespace

extern "C" void ktest_let_ksoftirqd_run(void)
{
	for (int i = 0; i < 100 && ksoftirqd_is_running(); i++)
		schedule_preempt_off();
}

extern "C" int ktest_run_in_thread(int (*fn)(void *arg), void *arg)
{
	struct thread_run run = {fn, arg, 0, 0};
	int pid = kernel_thread_create(thread_run_entry, &run, SIGCHLD);
	if (pid < 0)
		return pid;
	// Reaped without sleeping once it is a zombie. A thread asleep on a
	// timer wakes up later: with nothing to run the runner waits for
	// interrupts, for at most 10 s without anything running.
	unsigned long deadline = jiffies + 10 * HZ;
	for (;;) {
		long reaped = wait4_kernel(pid, nullptr, WO_NOHANG, nullptr);
		if (reaped == pid)
			break;
		if (reaped < 0)
			return (int)reaped;
		if (sched_count_running()) {
			deadline = jiffies + 10 * HZ;
			schedule_preempt_off();
			continue;
		}
		// Finished but not yet a zombie (on another CPU, say): it exits
		// shortly.
		if (READ_ONCE(run.done)) {
			schedule_preempt_off();
			continue;
		}
		if (time_after(jiffies, deadline))
			return -EDEADLK;
		// An interrupt that makes the thread runnable ends the wait; one
		// arriving between the check and the wait stays pending and ends
		// it at once.
		local_irq_disable();
		if (!sched_count_running())
			wfi();
		local_irq_enable();
	}
	return run.result;
}

namespace {

struct case_run {
	void (*run)(struct ktest *t);
	struct ktest *t;
};

int case_thread(void *data)
{
	auto *c = static_cast<struct case_run *>(data);
	c->run(c->t);
	return 0;
}

// A case of a suite that sleeps runs in a thread; a thread that cannot be
// made or gets stuck fails the case.
void run_case(const struct ktest_suite *s, const struct ktest_case *c, struct ktest *t)
{
	if (!s->in_threads) {
		c->run(t);
		return;
	}
	struct case_run run = {c->run, t};
	int ret = ktest_run_in_thread(case_thread, &run);
	if (ret)
		ktest_fail(t, __FILE__, __LINE__, "the case's thread ended with %d", ret);
}

} // namespace

extern "C" const char *ktest_cmdline_value(const char *name, char *buf, size_t size)
{
	size_t n = strlen(name);
	for (const char *p = cmdline_raw; *p; p++) {
		if ((p != cmdline_raw && p[-1] != ' ') || strncmp(p, name, n) || p[n] != '=')
			continue;
		p += n + 1;
		size_t len = strcspn(p, " ");
		if (size) {
			len = min(len, size - 1);
			memcpy(buf, p, len);
			buf[len] = 0;
		}
		return buf;
	}
	return nullptr;
}

namespace {

// Set once the first kernel thread has run every initcall and stopped.
bool init_thread_held;

} // namespace

// The first kernel thread stops here for good: the suites run with every
// initcall done and the init text in place, and nothing starts the init
// program behind them.
extern "C" void ktest_init_thread_hold(void)
{
	WRITE_ONCE(init_thread_held, true);
	for (;;) {
		set_current_state(TASK_UNINTERRUPTIBLE);
		schedule();
	}
}

extern "C" void ktest_boot_entry(void)
{
	const char *sel = find_selection(cmdline_raw);

	// The boot task is the idle task: it lets the first kernel thread run
	// the initcall levels before any suite starts.
	while (!READ_ONCE(init_thread_held))
		schedule_preempt_off();
	// The runner may not sleep: its allocations keep the boot-time mask
	// (without reclaim), as they had before the first kernel thread allowed
	// sleeping ones.
	gfp_allowed_mask = GFP_BOOT_MASK;

	if (!sel) {
		printk(KERN_ERR "ktest: no suites named (ktest=...)\n");
		finish(KTEST_EXIT_NO_SUITE);
	}
	// The early option pass registers the listeners; a boot whose early
	// options were not parsed gets them here.
	ktest_listen(nullptr);
	if (!selection_valid(sel))
		finish(KTEST_EXIT_NO_SUITE);

	for (const struct ktest_suite *s = suites_begin(); s < suites_end(); s++) {
		if (!name_selected(s->name, sel))
			continue;
		running_suite = s;
		running_case = nullptr;
		if (s->setup && s->setup()) {
			printk(KERN_ERR "ktest: suite %s: setup failed\n", s->name);
			failed++;
			continue;
		}
		// The run's verdict lets validator reports through in this suite only.
		if (s->lock_reports)
			printk(KERN_ERR "ktest: suite %s expects lock validator reports\n", s->name);
		for (size_t i = 0; i < s->count; i++) {
			struct ktest t = {s->name, s->cases[i].name, 0};
			running_case = t.name;
			run_case(s, &s->cases[i], &t);
			if (s->ends != KTEST_RETURNS)
				ktest_fail(&t, __FILE__, __LINE__, "returned; the case should have %s",
				           s->ends == KTEST_ENDS_IN_PANIC ? "ended in a panic"
				                                          : "taken the machine down");
			if (t.failures) {
				failed++;
				printk(KERN_ERR "ktest: FAIL %s.%s\n", s->name, t.name);
			} else {
				passed++;
				printk(KERN_ERR "ktest: ok %s.%s\n", s->name, t.name);
			}
		}
	}
	running_suite = nullptr;
	running_case = nullptr;
	print_closing_line();
	finish(failed ? KTEST_EXIT_FAILED : KTEST_EXIT_PASSED);
}
