// The kernel's last line: the taint mask, the warning report, the oops
// bracket and panic.
#include <zorva/kernel.h>
#include <zorva/printk.h>
#include <zorva/sprintf.h>
#include <zorva/panic.h>
#include <zorva/taint.h>
#include <zorva/bug.h>
#include <zorva/sched.h>
#include <zorva/init.h>
#include <zorva/errno.h>
#include <zorva/string.h>
#include <zorva/spinlock.h>
#include <zorva/notifier.h>
#include <zorva/console.h>
#include <zorva/debug_locks.h>
#include <zorva/kmsg_dump.h>
#include <zorva/nmi.h>
#include <zorva/delay.h>
#include <zorva/reboot.h>
#include <zorva/kexec.h>
#include <zorva/ftrace.h>
#include <zorva/module.h>
#include <zorva/cpumask.h>
#include <zorva/start.h>
#include <zorva/random.h>
#include <zorva/moduleparam.h>
#include <asm/smp.h>
#include <asm/ptrace.h>
#include <asm/irqflags.h>
#include <asm/sysreg.h>

extern "C" {

unsigned long taint_mask;
int oops_in_progress;
int panic_timeout;
int panic_on_oops = 1;
int panic_on_warn;
int pause_on_oops;
bool crash_kexec_post_notifiers;
long (*panic_blink)(int state);
int panic_owner_cpu = -1;
struct atomic_notifier_head panic_notifier_list = ATOMIC_NOTIFIER_INIT(panic_notifier_list);

const struct taint_flag taint_flags[TAINT_FLAGS_COUNT] = {
	{'P', 'G', true},  {'F', ' ', true},  {'S', ' ', false}, {'R', ' ', false},
	{'M', ' ', false}, {'B', ' ', false}, {'U', ' ', false}, {'D', ' ', false},
	{'A', ' ', false}, {'W', ' ', false}, {'C', ' ', true},  {'I', ' ', false},
	{'O', ' ', true},  {'E', ' ', true},  {'L', ' ', false}, {'K', ' ', true},
	{'?', '-', false}, {'?', '-', false}, {'?', '-', false}, {'?', '-', false},
	{'?', '-', false}, {'?', '-', false}, {'?', '-', false}, {'?', '-', false},
	{'?', '-', false}, {'?', '-', false}, {'?', '-', false}, {'?', '-', false},
	{'H', ' ', false}, {'T', ' ', true},  {0, 0, false},     {0, 0, false},
};
}

namespace {

u64 oops_sequence;
DEFINE_RAW_SPINLOCK(pause_on_oops_lock);
int pause_on_oops_flag;
int pause_on_oops_counter;
char panic_buf[1024];

long no_blink(int state) { return 0; }

// Concurrent oopses are printed one after another, pause_on_oops seconds apart.
void do_oops_pause(void)
{
	unsigned long flags;
	raw_spin_lock_irqsave(&pause_on_oops_lock, flags);
	if (!pause_on_oops_flag) {
		pause_on_oops_flag = 1;
	} else if (!pause_on_oops_counter) {
		pause_on_oops_counter = pause_on_oops;
		while (pause_on_oops_counter) {
			raw_spin_unlock_irqrestore(&pause_on_oops_lock, flags);
			for (int i = 0; i < 1000; i++) {
				touch_softlockup_watchdog();
				mdelay(1);
			}
			raw_spin_lock_irqsave(&pause_on_oops_lock, flags);
			pause_on_oops_counter--;
		}
		pause_on_oops_flag = 0;
	} else {
		while (pause_on_oops_counter) {
			raw_spin_unlock_irqrestore(&pause_on_oops_lock, flags);
			mdelay(1);
			raw_spin_lock_irqsave(&pause_on_oops_lock, flags);
		}
	}
	raw_spin_unlock_irqrestore(&pause_on_oops_lock, flags);
}

void fill_or_bump_oops_sequence(void)
{
	if (!oops_sequence)
		get_random_bytes(&oops_sequence, sizeof(oops_sequence));
	else
		oops_sequence++;
}

// Steps of the final wait: blink the LEDs every 200 ms, 100 ms at a time.
long blink_and_wait(long i, long *next_blink, int *state)
{
	touch_softlockup_watchdog();
	if (i >= *next_blink) {
		*state ^= 1;
		i += panic_blink(*state);
		*next_blink = i + 200;
	}
	mdelay(100);
	return i + 100;
}

int __init oops_setup(char *s)
{
	if (!s)
		return -EINVAL;
	if (!strcmp(s, "panic"))
		panic_on_oops = 1;
	return 0;
}
early_param("oops", oops_setup);

int __init oops_id_setup(void)
{
	fill_or_bump_oops_sequence();
	return 0;
}
late_initcall(oops_id_setup);

} // namespace

extern "C" {

int test_taint(unsigned flag) { return (READ_ONCE(taint_mask) >> flag) & 1; }

unsigned long taint_mask_get(void) { return READ_ONCE(taint_mask); }

void add_taint(unsigned flag, int lockdep_ok)
{
	if (lockdep_ok == LOCKDEP_NOW_UNRELIABLE && debug_locks_off())
		printk(KERN_WARNING "Disabling lock debugging due to kernel taint\n");
	__atomic_fetch_or(&taint_mask, 1UL << flag, __ATOMIC_RELAXED);
}

const char *taint_flags_format(void)
{
	static char buf[sizeof("Tainted: ") + TAINT_FLAGS_COUNT];
	unsigned long mask = taint_mask_get();
	if (!mask)
		return "Not tainted";
	char *s = buf + snprintf(buf, sizeof(buf), "Tainted: ");
	for (unsigned i = 0; i < TAINT_FLAGS_COUNT && taint_flags[i].c_true; i++)
		*s++ = (mask >> i) & 1 ? taint_flags[i].c_true : taint_flags[i].c_false;
	*s = 0;
	return buf;
}

int oops_printing_allowed(void) { return !pause_on_oops_flag; }

void oops_enter_quiesce(void)
{
	tracing_off();
	debug_locks_off();
	if (pause_on_oops)
		do_oops_pause();
}

void oops_end_marker(void)
{
	fill_or_bump_oops_sequence();
	printk(KERN_WARNING "---[ end trace %016llx ]---\n", (unsigned long long)oops_sequence);
}

void oops_exit_report(void)
{
	if (pause_on_oops)
		do_oops_pause();
	oops_end_marker();
	kmsg_dump(KMSG_DUMP_OOPS);
}

void warn_slowpath_report(const char *file, int line, void *caller, unsigned taint,
                          struct pt_regs *regs, const char *fmt, va_list *args)
{
	disable_trace_on_warning();
	printk(KERN_WARNING "------------[ cut here ]------------\n");
	if (file)
		printk(KERN_WARNING "WARNING: CPU: %d PID: %d at %s:%d %pS\n", smp_processor_id(),
		       current->pid, file, line, caller);
	else
		printk(KERN_WARNING "WARNING: CPU: %d PID: %d at %pS\n", smp_processor_id(),
		       current->pid, caller);
	if (fmt && args)
		vprintk(fmt, *args);
	if (panic_on_warn) {
		// Cleared first: a warning on the panic path must not recurse.
		panic_on_warn = 0;
		panic("panic_on_warn set ...\n");
	}
	print_modules();
	if (regs)
		show_regs(regs);
	else
		dump_stack();
	oops_end_marker();
	add_taint(taint, LOCKDEP_STILL_OK);
}

void panic_cpu_self_stop(void)
{
	for (;;)
		cpu_relax();
}

void panic_nmi_self_stop(void) { panic_cpu_self_stop(); }

void crash_smp_stop_others(void)
{
	static bool stopped;
	if (stopped)
		return;
	arm64_crash_stop_others();
	stopped = true;
}

__noreturn void panic(const char *fmt, ...)
{
	bool post_notifiers = crash_kexec_post_notifiers;
	va_list args;

	arch_local_irq_disable();
	int this_cpu = smp_processor_id();
	int old = -1;
	if (!__atomic_compare_exchange_n(&panic_owner_cpu, &old, this_cpu, false, __ATOMIC_SEQ_CST,
	                                 __ATOMIC_SEQ_CST) &&
	    old != this_cpu)
		panic_cpu_self_stop();

	if (console_loglevel)
		console_loglevel = 15;
	bust_spinlocks(1);
	va_start(args, fmt);
	vsnprintf(panic_buf, sizeof(panic_buf), fmt, args);
	va_end(args);
	printk(KERN_EMERG "Kernel panic - not syncing: %s\n", panic_buf);
	if (!test_taint(TAINT_DIE) && oops_in_progress <= 1)
		dump_stack();

	if (!post_notifiers) {
		printk_safe_flush_on_panic();
		crash_kexec(nullptr);
		arm64_smp_stop_others();
	} else {
		crash_smp_stop_others();
	}
	atomic_notifier_call_chain(&panic_notifier_list, 0, panic_buf);
	printk_safe_flush_on_panic();
	kmsg_dump(KMSG_DUMP_PANIC);
	if (post_notifiers)
		crash_kexec(nullptr);
	bust_spinlocks(0);
	debug_locks_off();
	console_panic_flush();

	if (!panic_blink)
		panic_blink = no_blink;

	long i = 0, next_blink = 0;
	int state = 0;
	if (panic_timeout > 0) {
		printk(KERN_EMERG "Rebooting in %d seconds..\n", panic_timeout);
		while (i < (long)panic_timeout * 1000)
			i = blink_and_wait(i, &next_blink, &state);
	}
	if (panic_timeout != 0)
		emergency_restart();
	printk(KERN_EMERG "---[ end Kernel panic - not syncing: %s\n", panic_buf);
	arch_local_irq_enable();
	for (;;)
		i = blink_and_wait(i, &next_blink, &state);
}

void nmi_panic(struct pt_regs *regs, const char *msg)
{
	int this_cpu = smp_processor_id();
	int old = -1;
	if (__atomic_compare_exchange_n(&panic_owner_cpu, &old, this_cpu, false, __ATOMIC_SEQ_CST,
	                                __ATOMIC_SEQ_CST))
		panic("%s", msg);
	else if (old != this_cpu)
		panic_nmi_self_stop();
}

__noreturn void __stack_chk_fail(void)
{
	panic("stack-protector: Kernel stack is corrupted in: %p\n", __builtin_return_address(0));
}
}

core_param(panic, panic_timeout, int, 0644);
core_param(pause_on_oops, pause_on_oops, int, 0644);
core_param(panic_on_warn, panic_on_warn, int, 0644);
core_param(crash_kexec_post_notifiers, crash_kexec_post_notifiers, bool, 0644);
