// Services of other parts of the kernel that the log and the consoles call.
#pragma once

#include <zorva/cpuhotplug.h>

#include <zorva/types.h>
#include <zorva/compiler.h>
#include <zorva/delay.h>
#include <zorva/sched_clock.h>

struct task_struct;
struct irq_work;

__BEGIN_C
// Scheduler: reschedules when needed; returns 1 if it did.
int _cond_resched(void);
// Soft-lockup detector: a long busy loop is expected here.
void touch_softlockup_watchdog(void);

// The kernel debugger's capture of printk output.
bool kdb_printk_capture_active(void);
int kdb_vprintf(int source, const char *fmt, va_list args);


// Terminals.
void line_disciplines_setup(void);
void tty_console_active_notify(void);

// Trace event "console": one line handed to the consoles.
void trace_console(const char *text, size_t len);

// Crash dumps and taint.
bool kexec_crash_loaded(void);
__printf(1, 2) void vmcoreinfo_printf(const char *fmt, ...);
const char *taint_flags_format(void);
void print_worker_info(const char *log_lvl, struct task_struct *task);
extern const char zorva_release[];
extern const char zorva_version[];

// Number parsing of the kernel library.
unsigned long long memparse(const char *ptr, char **retptr);
int kstrtoint(const char *s, unsigned int base, int *res);
__END_C

// The debugger output's source tag for printk messages.
#define KDB_MSGSRC_PRINTK 1
