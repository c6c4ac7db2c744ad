// Consoles and the console lock. The registered consoles are fed the records
// of the log ring in sequence order by whoever holds the console lock: the
// holder prints everything that is new before it lets go, so a stored
// message is printed either by its caller or by the current holder.
// Parameters of this file are "printk.<name>".
#define MODULE_PARAM_PREFIX "printk."
#include <zorva/kernel.h>
#include <zorva/printk.h>
#include <zorva/console.h>
#include <zorva/sprintf.h>
#include <zorva/string.h>
#include <zorva/errno.h>
#include <zorva/init.h>
#include <zorva/sched.h>
#include <zorva/panic.h>
#include <zorva/bug.h>
#include <zorva/cpumask.h>
#include <zorva/moduleparam.h>
#include <zorva/cpuhotplug.h>
#include <zorva/trace_events.h>
#include <zorva/tty.h>
#include <asm/irqflags.h>
#include "internal.h"

extern "C" {
struct console *console_drivers;
int console_set_on_cmdline;

// The console lock: the semaphore, and for the lock validator a map of
// its own ("console_lock") acquired and released with it, so that the
// validator checks the console lock like a mutex.
struct semaphore console_sem = __SEMAPHORE_INITIALIZER(console_sem, 1);
bool console_lock_held;
bool console_may_resched;
bool consoles_suspended;
u64 console_next_seqnum;
u32 console_next_idx;
u64 console_seen_seqnum;
struct console *console_replay_target;
int ext_console_count;
bool console_suspend_enabled = true;

struct preferred_console preferred_consoles[MAX_PREFERRED_CONSOLES];
int preferred_console_slot = -1;
bool preferred_console_known;
int keep_bootcon;
}

// ---------------------------------------------------------------------------
// The console lock

namespace {

struct lockdep_map console_lock_dep_map = STATIC_LOCKDEP_MAP_INIT("console_lock", nullptr);

void down_console_sem(void)
{
	down(&console_sem);
	lock_acquire(&console_lock_dep_map, 0, 0, LOCKDEP_READ_EXCLUSIVE, 1, nullptr, _RET_IP_);
}

// The semaphore is taken and given back inside the printk-safe section, so
// that a printk from the semaphore code cannot recurse into the lock.
int down_trylock_console_sem(void)
{
	unsigned long flags;
	int busy;

	printk_safe_enter_irqsave(flags);
	busy = down_trylock(&console_sem);
	printk_safe_exit_irqrestore(flags);
	if (!busy)
		lock_acquire(&console_lock_dep_map, 0, 1, LOCKDEP_READ_EXCLUSIVE, 1, nullptr, _RET_IP_);
	return busy;
}

void up_console_sem(void)
{
	unsigned long flags;

	lock_release(&console_lock_dep_map, 1, _RET_IP_);
	printk_safe_enter_irqsave(flags);
	up(&console_sem);
	printk_safe_exit_irqrestore(flags);
}

bool preemptible_now(void) { return preempt_count() == 0 && !arch_irqs_disabled(); }

// A console that may print on a CPU that is not online yet.
bool have_callable_console(void)
{
	struct console *con;

	for_each_console(con) {
		if ((con->flags & CONF_ENABLED) && (con->flags & CONF_ANYTIME))
			return true;
	}
	return false;
}

// Hands one record, in the form each console takes, to the consoles.
void call_console_drivers(const char *ext_text, size_t ext_len, const char *text, size_t len)
{
	struct console *con;
	bool online = cpu_online(smp_processor_id());

	for_each_console(con) {
		if (console_replay_target && con != console_replay_target)
			continue;
		if (!(con->flags & CONF_ENABLED) || !con->write)
			continue;
		if (!online && !(con->flags & CONF_ANYTIME))
			continue;
		if (con->flags & CONF_EXTENDED)
			con->write(con, ext_text, (unsigned)ext_len);
		else
			con->write(con, text, (unsigned)len);
	}
}

} // namespace

extern "C" void console_lock(void)
{
	down_console_sem();
	if (consoles_suspended)
		return;
	console_lock_held = true;
	console_may_resched = true;
}

extern "C" int console_trylock(void)
{
	if (down_trylock_console_sem())
		return 0;
	if (consoles_suspended) {
		up_console_sem();
		return 0;
	}
	console_lock_held = true;
	console_may_resched = !oops_in_progress && preemptible_now();
	return 1;
}

extern "C" int console_is_locked(void) { return console_lock_held; }

extern "C" void console_conditional_schedule(void)
{
	if (console_may_resched)
		_cond_resched();
}

extern "C" void console_unlock(void)
{
	// One record in text form with a possible dropped notice in front, and
	// in extended form.
	static char text[LOG_LINE_MAX + LOG_PREFIX_MAX];
	static char ext_text[CONSOLE_EXT_LOG_MAX];
	unsigned long flags;
	bool wake_readers = false;
	bool may_resched;
	bool retry;

	if (consoles_suspended) {
		up_console_sem();
		return;
	}

	may_resched = console_may_resched;
again:
	console_may_resched = false;

	// Consoles may need per-CPU state that a CPU coming up has not set up.
	if (!cpu_online(smp_processor_id()) && !have_callable_console()) {
		console_lock_held = false;
		up_console_sem();
		return;
	}

	for (;;) {
		size_t len = 0;
		size_t ext_len = 0;
		struct printk_log *msg;

		logbuf_lock_irqsave(flags);
		if (console_seen_seqnum != log_next_seqnum) {
			wake_readers = true;
			console_seen_seqnum = log_next_seqnum;
		}
		if (console_next_seqnum < log_first_seqnum) {
			len = snprintf(text, sizeof(text), "** %u printk messages dropped ** ",
			               (unsigned)(log_first_seqnum - console_next_seqnum));
			console_next_seqnum = log_first_seqnum;
			console_next_idx = log_first_idx;
		}

		// Skip the records that stay off the consoles.
		for (;;) {
			if (console_next_seqnum == log_next_seqnum)
				break;
			msg = log_record_at(console_next_idx);
			if (!suppress_message_printing(msg->level))
				break;
			console_next_idx = log_record_next(console_next_idx);
			console_next_seqnum++;
		}
		if (console_next_seqnum == log_next_seqnum)
			break; // with logbuf_lock held

		len += log_record_format_text(msg, false, text + len, sizeof(text) - len);
		if (ext_console_count) {
			ext_len = log_record_format_ext_header(ext_text, sizeof(ext_text), msg,
			                                       console_next_seqnum);
			ext_len += log_record_format_ext_body(ext_text + ext_len, sizeof(ext_text) - ext_len,
			                                      log_record_dict(msg), msg->dict_len,
			                                      log_record_text(msg), msg->text_len);
		}
		console_next_idx = log_record_next(console_next_idx);
		console_next_seqnum++;
		raw_spin_unlock(&logbuf_lock);

		trace_console(text, len && text[len - 1] == '\n' ? len - 1 : len);
		call_console_drivers(ext_text, ext_len, text, len);
		printk_safe_exit_irqrestore(flags);

		if (may_resched)
			_cond_resched();
	}

	console_lock_held = false;
	console_replay_target = nullptr;
	raw_spin_unlock(&logbuf_lock);
	// Already inside the printk-safe section.
	lock_release(&console_lock_dep_map, 1, _RET_IP_);
	up(&console_sem);

	// A record stored after the last check but before the release found the
	// lock taken and was left to this holder: print it.
	raw_spin_lock(&logbuf_lock);
	retry = console_next_seqnum != log_next_seqnum;
	raw_spin_unlock(&logbuf_lock);
	printk_safe_exit_irqrestore(flags);

	if (retry && console_trylock())
		goto again;

	if (wake_readers)
		printk_wake_readers();
}

extern "C" void console_stop(struct console *con)
{
	console_lock();
	con->flags &= ~CONF_ENABLED;
	console_unlock();
}

extern "C" void console_start(struct console *con)
{
	console_lock();
	con->flags |= CONF_ENABLED;
	console_unlock();
}

extern "C" struct tty_driver *console_tty_lookup(int *index)
{
	struct tty_driver *driver = nullptr;
	struct console *con;

	console_lock();
	for_each_console(con) {
		if (!con->device)
			continue;
		driver = con->device(con, index);
		if (driver)
			break;
	}
	console_unlock();
	return driver;
}

extern "C" void console_unblank_all(void)
{
	struct console *con;

	// During an oops the holder may be the dead context: only try.
	if (oops_in_progress) {
		if (down_trylock_console_sem())
			return;
	} else {
		down_console_sem();
	}
	console_lock_held = true;
	console_may_resched = false;
	for_each_console(con) {
		if ((con->flags & CONF_ENABLED) && con->unblank)
			con->unblank();
	}
	console_unlock();
}

extern "C" void console_panic_flush(void)
{
	// Print even if another CPU held the lock when the system died.
	console_trylock();
	console_may_resched = false;
	console_unlock();
}

extern "C" void consoles_suspend(void)
{
	if (!console_suspend_enabled)
		return;
	printk("Suspending console(s) (use no_console_suspend to debug)\n");
	console_lock();
	consoles_suspended = true;
	up_console_sem();
}

extern "C" void consoles_resume(void)
{
	if (!console_suspend_enabled)
		return;
	down_console_sem();
	consoles_suspended = false;
	console_unlock();
}

// ---------------------------------------------------------------------------
// Preferred consoles

extern "C" int console_add_preferred(const char *name, int idx, char *options)
{
	int i;

	for (i = 0; i < MAX_PREFERRED_CONSOLES && preferred_consoles[i].name[0]; i++) {
		if (!strcmp(preferred_consoles[i].name, name) && preferred_consoles[i].index == idx) {
			preferred_console_slot = i;
			return 0;
		}
	}
	if (i == MAX_PREFERRED_CONSOLES)
		return -E2BIG;
	struct preferred_console *c = &preferred_consoles[i];
	strlcpy(c->name, name, sizeof(c->name));
	c->index = idx;
	c->options = options;
	preferred_console_slot = i;
	return 0;
}

// "console=": a name with an optional index and options, e.g. ttyS0,115200n8;
// a bare number names ttyS<number>.
extern "C" int __init console_option_setup(char *value)
{
	char buf[20];
	char *s, *options;
	unsigned int idx = 0;

	if (value[0] >= '0' && value[0] <= '9') {
		strlcpy(buf, "ttyS", sizeof(buf));
		strlcpy(buf + 4, value, sizeof(buf) - 4);
	} else {
		strlcpy(buf, value, sizeof(buf));
	}

	options = strchr(value, ',');
	if (options)
		*(options++) = 0;

	// The name ends at the index or at the options.
	for (s = buf; *s; s++) {
		if ((*s >= '0' && *s <= '9') || *s == ',')
			break;
	}
	for (char *d = s; *d >= '0' && *d <= '9'; d++)
		idx = idx * 10 + (unsigned int)(*d - '0');
	*s = 0;

	console_add_preferred(buf, (int)idx, options);
	console_set_on_cmdline = 1;
	return 1;
}
__setup("console=", console_option_setup);

namespace {

int __init keep_bootcon_setup(char *str)
{
	keep_bootcon = 1;
	pr_info("debug: skip boot console de-registration.\n");
	return 0;
}
early_param("keep_bootcon", keep_bootcon_setup);

int __init console_suspend_disable(char *str)
{
	console_suspend_enabled = false;
	return 1;
}
__setup("no_console_suspend", console_suspend_disable);

} // namespace

// printk.console_suspend: consoles are suspended with the system.
module_param_named(console_suspend, console_suspend_enabled, bool, 0644);

// ---------------------------------------------------------------------------
// Registration

extern "C" void register_console(struct console *newcon)
{
	struct console *con;
	struct console *bcon = nullptr;
	unsigned long flags;

	for_each_console(con) {
		if (con == newcon) {
			WARN(1, "console '%s%d' already registered\n", con->name, con->index);
			return;
		}
	}

	// Boot consoles only come before the real ones.
	if (console_drivers && (newcon->flags & CONF_BOOT)) {
		for_each_console(con) {
			if (!(con->flags & CONF_BOOT)) {
				pr_info("Too late to register bootconsole %s%d\n", newcon->name, newcon->index);
				return;
			}
		}
	}

	if (console_drivers && (console_drivers->flags & CONF_BOOT))
		bcon = console_drivers;

	if (!preferred_console_known || bcon || !console_drivers)
		preferred_console_known = preferred_console_slot >= 0;

	// Without a preferred console the first one that can be the console
	// device becomes it.
	if (!preferred_console_known) {
		if (newcon->index < 0)
			newcon->index = 0;
		if (!newcon->setup || newcon->setup(newcon, nullptr) == 0) {
			newcon->flags |= CONF_ENABLED;
			if (newcon->device) {
				newcon->flags |= CONF_DEVICE;
				preferred_console_known = true;
			}
		}
	}

	// Is it one of the preferred consoles?
	for (int i = 0; i < MAX_PREFERRED_CONSOLES && preferred_consoles[i].name[0]; i++) {
		struct preferred_console *c = &preferred_consoles[i];

		if (!newcon->match || newcon->match(newcon, c->name, c->index, c->options) != 0) {
			if (strcmp(c->name, newcon->name) != 0)
				continue;
			if (newcon->index >= 0 && newcon->index != c->index)
				continue;
			if (newcon->index < 0)
				newcon->index = (short)c->index;
			if (newcon->setup && newcon->setup(newcon, c->options) != 0)
				break;
		}
		newcon->flags |= CONF_ENABLED;
		if (i == preferred_console_slot) {
			newcon->flags |= CONF_DEVICE;
			preferred_console_known = true;
		}
		break;
	}

	if (!(newcon->flags & CONF_ENABLED))
		return;

	// The boot console already showed the history.
	if (bcon && (newcon->flags & (CONF_DEVICE | CONF_BOOT)) == CONF_DEVICE)
		newcon->flags &= ~CONF_PRINT_BUFFER;

	console_lock();
	if ((newcon->flags & CONF_DEVICE) || !console_drivers) {
		newcon->next = console_drivers;
		console_drivers = newcon;
		if (newcon->next)
			newcon->next->flags &= ~CONF_DEVICE;
	} else {
		newcon->next = console_drivers->next;
		console_drivers->next = newcon;
	}

	if (newcon->flags & CONF_EXTENDED) {
		if (!ext_console_count++)
			pr_info("printk: continuation disabled due to ext consoles, expect more fragments in /dev/kmsg\n");
	}

	if (newcon->flags & CONF_PRINT_BUFFER) {
		// Replay the log from the syslog reader's position to this
		// console only.
		logbuf_lock_irqsave(flags);
		console_next_seqnum = syslog_read_seqnum;
		console_next_idx = syslog_read_idx;
		console_replay_target = newcon;
		logbuf_unlock_irqrestore(flags);
	}
	console_unlock();
	tty_console_active_notify();

	pr_info("%sconsole [%s%d] enabled\n", (newcon->flags & CONF_BOOT) ? "boot" : "", newcon->name,
	        newcon->index);

	// The real console device takes over from the boot consoles.
	if (bcon && (newcon->flags & (CONF_DEVICE | CONF_BOOT)) == CONF_DEVICE && !keep_bootcon) {
		for_each_console(con) {
			if (con->flags & CONF_BOOT)
				unregister_console(con);
		}
	}
}

extern "C" int unregister_console(struct console *console)
{
	int res = 1;

	pr_info("%sconsole [%s%d] disabled\n", (console->flags & CONF_BOOT) ? "boot" : "",
	        console->name, console->index);

	console_lock();
	if (console_drivers == console) {
		console_drivers = console->next;
		res = 0;
	} else if (console_drivers) {
		for (struct console *prev = console_drivers; prev->next; prev = prev->next) {
			if (prev->next == console) {
				prev->next = console->next;
				res = 0;
				break;
			}
		}
	}

	if (!res && (console->flags & CONF_EXTENDED))
		ext_console_count--;

	// The next console becomes the console device.
	if (console_drivers && (console->flags & CONF_DEVICE))
		console_drivers->flags |= CONF_DEVICE;

	console->flags &= ~CONF_ENABLED;
	console_unlock();
	tty_console_active_notify();
	return res;
}

// ---------------------------------------------------------------------------
// Start-up

extern "C" void __init console_boot_setup(void)
{
	line_disciplines_setup();
	// The console drivers register from this table.
	for (const initcall_t *call = __con_initcall_start; call < __con_initcall_end; call++)
		(*call)();
}

namespace {

bool in_init_memory(const void *p)
{
	return (const char *)p >= __init_begin && (const char *)p < __init_end;
}

// Consoles may print again once the hotplug state of a CPU changed, unless
// the change is part of a system suspend.
int console_cpu_notify(unsigned int cpu)
{
	if (!cpuhp_tasks_frozen) {
		if (console_trylock())
			console_unlock();
	}
	return 0;
}

} // namespace

extern "C" int __init printk_late_setup(void)
{
	struct console *con;
	int ret;

	// The init memory is freed after boot: a boot console that lives there
	// cannot stay, whatever "keep_bootcon" says.
	for_each_console(con) {
		if (!(con->flags & CONF_BOOT))
			continue;
		if (in_init_memory(con) || in_init_memory((const void *)con->write) ||
		    in_init_memory((const void *)con->read) || in_init_memory((const void *)con->device) ||
		    in_init_memory((const void *)con->unblank) || in_init_memory(con->data)) {
			pr_warn("bootconsole [%s%d] uses init memory and must be disabled even before the real one is ready\n",
			        con->name, con->index);
			unregister_console(con);
		}
	}

	ret = __cpuhp_setup_state(CPUHP_PRINTK_DEAD, "printk:dead", false, nullptr, console_cpu_notify,
	                          false);
	WARN_ON(ret < 0);
	ret = __cpuhp_setup_state(CPUHP_AP_ONLINE_DYN, "printk:online", false, console_cpu_notify,
	                          nullptr, false);
	WARN_ON(ret < 0);
	return 0;
}
late_initcall(printk_late_setup);
