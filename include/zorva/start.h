// The generic start function (init/): its steps' shared state, the first
// kernel threads, the boot command line's parsing and the initial RAM disk.
// The services the start function calls are declared in their owners'
// headers.
#pragma once

#include <zorva/types.h>
#include <zorva/compiler.h>

struct task_struct;

#define KERNEL_STATE_BOOTING 0
#define KERNEL_STATE_SCHEDULING 1
#define KERNEL_STATE_RUNNING 2
// Set when the machine goes down.
#define KERNEL_STATE_HALT 3
#define KERNEL_STATE_POWER_OFF 4
#define KERNEL_STATE_RESTART 5

__BEGIN_C
extern char cmdline_raw[];
extern char *cmdline_saved, *cmdline_initcall, *cmdline_static;
extern u8 boot_irqs_off;
extern u32 kernel_state;
extern void (*late_timer_hook)(void);
extern struct task_struct *kthreadd_task;

__noreturn void generic_start(void);
__noreturn void start_first_kernel_threads(void);
int init_thread_main(void *unused);
// Completed once the kernel-thread daemon runs.
struct completion;
extern struct completion kthreadd_ready;

// The delay loop's calibration (loops_per_jiffy).
void calibrate_delay_loop(void);

// Boot command line.
void parse_early_options(void);
int boot_unknown_option(char *param, char *val, const char *unused, void *arg);
int boot_set_init_arg(char *param, char *val, const char *unused, void *arg);
extern const char *boot_panic_kind;
extern const char *boot_panic_word;

// Initial RAM disk.
extern unsigned long initrd_start, initrd_end;
extern int initrd_below_start_ok;

// Test build only: runs the in-kernel suites named on the command line.
void ktest_boot_entry(void) __attribute__((weak));
// Test build only: the first kernel thread stops here, after the initcalls
// and before the init memory is freed; the test runner goes on from there.
void ktest_init_thread_hold(void) __attribute__((weak));

void init_thread_prepare(void);
// Mounts the root file system (or keeps the initial RAM disk's) on "/".
void root_prepare(void);
__END_C
