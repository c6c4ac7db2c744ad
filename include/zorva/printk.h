// The kernel log: printk, its level prefixes and the log settings.
#pragma once

#include <zorva/types.h>
#include <zorva/compiler.h>

#define KERN_SOH "\001"
#define KERN_SOH_ASCII '\001'
#define KERN_EMERG KERN_SOH "0"
#define KERN_ALERT KERN_SOH "1"
#define KERN_CRIT KERN_SOH "2"
#define KERN_ERR KERN_SOH "3"
#define KERN_WARNING KERN_SOH "4"
#define KERN_NOTICE KERN_SOH "5"
#define KERN_INFO KERN_SOH "6"
#define KERN_DEBUG KERN_SOH "7"
#define KERN_DEFAULT KERN_SOH "d"
#define KERN_CONT KERN_SOH "c"

// Level arguments of vprintk_emit besides 0..7: -1 takes the default message
// level; -2 also tells the log that the caller runs inside the scheduler, so
// it must not take the console lock.
#define LOGLEVEL_SCHED -2
#define LOGLEVEL_DEFAULT -1
#define LOGLEVEL_EMERG 0
#define LOGLEVEL_ALERT 1
#define LOGLEVEL_CRIT 2
#define LOGLEVEL_ERR 3
#define LOGLEVEL_WARNING 4
#define LOGLEVEL_NOTICE 5
#define LOGLEVEL_INFO 6
#define LOGLEVEL_DEBUG 7

#define CONSOLE_LOGLEVEL_DEFAULT 7
#define CONSOLE_LOGLEVEL_DEBUG 10
#define CONSOLE_LOGLEVEL_QUIET 4
#define MESSAGE_LOGLEVEL_DEFAULT 4
#define CONSOLE_LOGLEVEL_MIN 1

struct ratelimit_state;

__BEGIN_C
// console_printk[0..3]: console log level, default message level, minimum
// console level, default console level (the "printk" sysctl).
extern int console_printk[4];
#define console_loglevel (console_printk[0])
#define default_message_loglevel (console_printk[1])
#define minimum_console_loglevel (console_printk[2])
#define default_console_loglevel (console_printk[3])

// printk.time: prefix console and syslog lines with the time stamp.
extern bool printk_time;
// printk.ignore_loglevel: every record goes to the consoles.
extern bool ignore_loglevel;
// The "printk_delay" sysctl: milliseconds to wait before storing a message.
extern int printk_delay_msec;
// The shared limit behind __printk_ratelimit ("printk_ratelimit" and
// "printk_ratelimit_burst" sysctls).
extern struct ratelimit_state printk_ratelimit_state;

__printf(1, 2) int printk(const char *fmt, ...);
int vprintk(const char *fmt, va_list args);
int vprintk_default(const char *fmt, va_list args);
__printf(5, 6) int printk_emit(int facility, int level, const char *dict, size_t dictlen,
                               const char *fmt, ...);
int vprintk_emit(int facility, int level, const char *dict, size_t dictlen, const char *fmt,
                 va_list args);

// Stores the message without printing it on the consoles from the caller;
// the console output runs later from this CPU's pending work. For callers
// that hold scheduler or timekeeping locks.
__printf(1, 2) int printk_defer_console(const char *fmt, ...);
int vprintk_defer_console(const char *fmt, va_list args);

// Wakes the log readers from a context that may not take their lock.
void printk_wake_readers(void);
// The per-CPU printk context of NMI-like handlers (SError and synchronous
// external aborts): entered on their entry, left on their exit.
void printk_context_enter_nmi(void);
void printk_context_exit_nmi(void);
// Moves what the per-CPU side buffers hold into the ring.
void printk_safe_flush(void);
// The same at panic, taking over the ring lock from a CPU that holds it
// when this is the only CPU left.
void printk_safe_flush_on_panic(void);

// True when the shared message rate limit allows another message.
int __printk_ratelimit(const char *func);
// True, and *caller_jiffies set to now, when *caller_jiffies is 0 or more
// than interval_msecs passed since it.
bool printk_timed_ratelimit(unsigned long *caller_jiffies, unsigned int interval_msecs);

char *log_buf_address(void);
u32 log_buf_size(void);
void printk_vmcoreinfo_setup(void);

// The platform line of every stack dump, and the dump's banner.
__printf(1, 2) void stack_dump_set_platform_text(const char *fmt, ...);
void stack_dump_print_banner(const char *log_lvl);
void regs_print_task_info(const char *log_lvl);
__END_C

#define printk_ratelimit() __printk_ratelimit(__func__)

#ifndef pr_fmt
#define pr_fmt(fmt) fmt
#endif

#define pr_emerg(fmt, ...) printk(KERN_EMERG pr_fmt(fmt), ##__VA_ARGS__)
#define pr_alert(fmt, ...) printk(KERN_ALERT pr_fmt(fmt), ##__VA_ARGS__)
#define pr_crit(fmt, ...) printk(KERN_CRIT pr_fmt(fmt), ##__VA_ARGS__)
#define pr_err(fmt, ...) printk(KERN_ERR pr_fmt(fmt), ##__VA_ARGS__)
#define pr_warn(fmt, ...) printk(KERN_WARNING pr_fmt(fmt), ##__VA_ARGS__)
#define pr_notice(fmt, ...) printk(KERN_NOTICE pr_fmt(fmt), ##__VA_ARGS__)
#define pr_info(fmt, ...) printk(KERN_INFO pr_fmt(fmt), ##__VA_ARGS__)
#define pr_cont(fmt, ...) printk(KERN_CONT fmt, ##__VA_ARGS__)
#if defined(TALVEK_HOST)
#define pr_debug(fmt, ...) printk(KERN_DEBUG pr_fmt(fmt), ##__VA_ARGS__)
#else
// A dynamic-debug call site: printed only once a query enables it.
#include <zorva/dynamic_debug.h>
#define pr_debug(fmt, ...) dynamic_pr_debug(pr_fmt(fmt), ##__VA_ARGS__)
#endif

// Prints the first time the call site is reached only; whether it printed.
#define printk_once(fmt, ...)                                                  \
	({                                                                         \
		static bool __print_once;                                              \
		bool __first = !__print_once;                                          \
		if (__first) {                                                         \
			__print_once = true;                                               \
			printk(fmt, ##__VA_ARGS__);                                        \
		}                                                                      \
		__first;                                                               \
	})
#define pr_crit_once(fmt, ...) printk_once(KERN_CRIT pr_fmt(fmt), ##__VA_ARGS__)
#define pr_err_once(fmt, ...) printk_once(KERN_ERR pr_fmt(fmt), ##__VA_ARGS__)
#define pr_warn_once(fmt, ...) printk_once(KERN_WARNING pr_fmt(fmt), ##__VA_ARGS__)
#define pr_info_once(fmt, ...) printk_once(KERN_INFO pr_fmt(fmt), ##__VA_ARGS__)

__BEGIN_C
void printk_setup_log_buffer(void);
void printk_percpu_setup(void);
__END_C
