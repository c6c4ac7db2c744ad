// The taint mask: events after which failure reports are less trustworthy.
#pragma once
#include <zorva/types.h>
#include <zorva/compiler.h>

#define TAINT_PROPRIETARY_MODULE 0
#define TAINT_FORCED_MODULE 1
#define TAINT_CPU_OUT_OF_SPEC 2
#define TAINT_FORCED_RMMOD 3
#define TAINT_MACHINE_CHECK 4
#define TAINT_BAD_PAGE 5
#define TAINT_USER 6
#define TAINT_DIE 7
#define TAINT_OVERRIDDEN_ACPI_TABLE 8
#define TAINT_WARN 9
#define TAINT_CRAP 10
#define TAINT_FIRMWARE_WORKAROUND 11
#define TAINT_OOT_MODULE 12
#define TAINT_UNSIGNED_MODULE 13
#define TAINT_SOFTLOCKUP 14
#define TAINT_LIVEPATCH 15
#define TAINT_SUPPORT_28 28
#define TAINT_SUPPORT_29 29
#define TAINT_FLAGS_COUNT 32

#define LOCKDEP_STILL_OK 0
#define LOCKDEP_NOW_UNRELIABLE 1

struct taint_flag {
	char c_true;
	char c_false;
	bool module;
};

struct pt_regs;

__BEGIN_C
extern unsigned long taint_mask;
extern const struct taint_flag taint_flags[TAINT_FLAGS_COUNT];
extern int panic_timeout, panic_on_oops, panic_on_warn, pause_on_oops;
extern bool crash_kexec_post_notifiers;
extern long (*panic_blink)(int state);
extern int panic_owner_cpu;

int test_taint(unsigned flag);
unsigned long taint_mask_get(void);
void add_taint(unsigned flag, int lockdep_ok);
const char *taint_flags_format(void);
void oops_enter_quiesce(void);
void oops_exit_report(void);
void oops_end_marker(void);
int oops_printing_allowed(void);
void warn_slowpath_report(const char *file, int line, void *caller, unsigned taint,
                          struct pt_regs *regs, const char *fmt, va_list *args);
void nmi_panic(struct pt_regs *regs, const char *msg);
void panic_cpu_self_stop(void);
void panic_nmi_self_stop(void);
void crash_smp_stop_others(void);
__END_C
