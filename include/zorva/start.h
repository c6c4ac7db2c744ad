// The generic start function and the services it calls, grouped by owner.
#pragma once

#include <zorva/types.h>
#include <zorva/compiler.h>

struct task_struct;
struct cpumask;

#define KERNEL_STATE_BOOTING 0
#define KERNEL_STATE_SCHEDULING 1
#define KERNEL_STATE_RUNNING 2
// Set when the machine goes down.
#define KERNEL_STATE_HALT 3
#define KERNEL_STATE_POWER_OFF 4
#define KERNEL_STATE_RESTART 5

#define CLONE_VM 0x00000100
#define CLONE_FS 0x00000200
#define CLONE_FILES 0x00000400
#define CPUHP_ONLINE 194

__BEGIN_C
extern char cmdline_raw[];
extern char *cmdline_saved, *cmdline_initcall, *cmdline_static;
extern u8 boot_irqs_off;
extern u32 kernel_state;
extern void (*late_timer_hook)(void);
extern struct task_struct *kthreadd_task;
extern const char linux_banner[];
extern bool static_key_initialized;

__noreturn void generic_start(void);
__noreturn void start_first_kernel_threads(void);
int init_thread_main(void *unused);

// Task core.
void task_mark_stack_end(struct task_struct *task);
void cpuhp_mark_boot_cpu(void);
void cpuhp_boot_cpu_state_setup(void);
void cgroup_early_setup(void);
void cgroup_boot_setup(void);
void cpuset_boot_setup(void);
void pid_hash_setup(void);
void pid_namespace_boot_setup(void);
void cred_cache_setup(void);
void fork_boot_setup(void);
void process_cache_setup(void);
void signals_boot_setup(void);
void workqueue_early_setup(void);
void softirq_boot_setup(void);
void taskstats_early_setup(void);
void delayacct_setup(void);
int kernel_thread_create(int (*fn)(void *), void *arg, unsigned long flags);
int kthreadd(void *unused);
struct task_struct *find_task_by_pid_ns(int nr, void *ns);
extern char init_pid_ns[];

// Architecture.
void arm64_record_boot_cpu_hwid(void);
void arm64_setup_arch(char **cmdline);
void arm64_prepare_boot_cpu(void);
void arm64_setup_percpu_areas(void);
void arm64_trap_setup(void);
void arm64_mem_init(void);
void arm64_pgd_cache_setup(void);
void arm64_irq_setup(void);
void arm64_time_setup(void);
void calibrate_delay_loop(void);

// Memory.
void page_alloc_build_zonelists(void);
void page_alloc_hotplug_setup(void);
void page_alloc_pageset_setup(void);
void slub_boot_setup(void);
void slab_late_setup(void);
void page_table_lock_cache_setup(void);
void vmalloc_boot_setup(void);
void ioremap_huge_setup(void);
void kmemleak_boot_setup(void);
void numa_policy_init(void);
void numa_default_policy_apply(void);
void anon_vma_cache_setup(void);
void pagecache_boot_setup(void);
extern unsigned long min_low_pfn;

// Locking, RCU, interrupts, log.
void trace_hardirqs_on(void);
void trace_hardirqs_off(void);
void lockdep_print_limits(void);
void rcu_boot_setup(void);
void rcu_nocb_setup(void);
void rcu_note_scheduler_starting(void);
void rcu_read_lock(void);
void rcu_read_unlock(void);
void synchronize_rcu(void);
void irq_desc_early_setup(void);
void printk_setup_log_buffer(void);
void printk_percpu_setup(void);
void console_boot_setup(void);

// Scheduler and time.
void sched_boot_setup(void);
int set_cpus_allowed_ptr(struct task_struct *task, const struct cpumask *mask);
void schedule_preempt_off(void);
__noreturn void idle_thread_loop(int state);
void tick_boot_setup(void);
void timer_wheel_setup(void);
void boot_cpu_timer_bases_setup(void);
void timekeeping_boot_setup(void);
void sched_clock_boot_setup(void);
void smp_count_cpu_ids(void);
void smp_call_queue_setup(void);
void profile_boot_setup(void);

// Library, tracing, debugging.
void debug_objects_early_setup(void);
void debug_objects_cache_setup(void);
void radix_tree_boot_setup(void);
void sort_kernel_extable(void);
void ftrace_boot_setup(void);
void tracing_early_setup(void);
void trace_events_early_setup(void);
void perf_event_boot_setup(void);
void kernel_debugger_early_setup(void);

// Files, security, firmware.
void vfs_early_hash_setup(void);
void vfs_caches_setup(void);
void buffer_head_setup(void);
void proc_root_setup(void);
void nsfs_setup(void);
void keys_boot_setup(void);
void security_boot_setup(void);
void acpi_early_setup(void);
void acpi_subsystem_enable(void);
void add_device_randomness(const void *buf, unsigned int len);
void get_random_bytes(void *buf, int len);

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
__END_C
