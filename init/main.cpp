// The generic start function: brings every core service up on the boot CPU
// in one fixed order, then starts the first two kernel threads and becomes
// the boot CPU's idle task. Each step may use only what the steps before it
// set up.
#include <zorva/kernel.h>
#include <zorva/printk.h>
#include <zorva/string.h>
#include <zorva/err.h>
#include <zorva/init.h>
#include <zorva/sched.h>
#include <zorva/start.h>
#include <asm/stacktrace.h>
#include <zorva/jump_label.h>
#include <zorva/radix-tree.h>
#include <asm/irq.h>
#include <asm/numa.h>
#include <asm/pgtable.h>
#include <asm/setup.h>
#include <asm/smp.h>
#include <asm/time.h>
#include <asm/traps.h>
#include <zorva/acpi.h>
#include <zorva/buffer_head.h>
#include <zorva/cgroup.h>
#include <zorva/console.h>
#include <zorva/cpuhotplug.h>
#include <zorva/cpuset.h>
#include <zorva/cred.h>
#include <zorva/dcache.h>
#include <zorva/debugobjects.h>
#include <zorva/delayacct.h>
#include <zorva/extable.h>
#include <zorva/fs.h>
#include <zorva/ftrace.h>
#include <zorva/gfp.h>
#include <zorva/hrtimer.h>
#include <zorva/interrupt.h>
#include <zorva/io.h>
#include <zorva/kdb.h>
#include <zorva/key.h>
#include <zorva/kmemleak.h>
#include <zorva/lockdep.h>
#include <zorva/mempolicy.h>
#include <zorva/mm.h>
#include <zorva/pagemap.h>
#include <zorva/perf_event.h>
#include <zorva/pid.h>
#include <zorva/pid_namespace.h>
#include <zorva/proc_fs.h>
#include <zorva/profile.h>
#include <zorva/random.h>
#include <zorva/rcupdate.h>
#include <zorva/rmap.h>
#include <zorva/sched_clock.h>
#include <zorva/security.h>
#include <zorva/signal.h>
#include <zorva/slab.h>
#include <zorva/smp.h>
#include <zorva/task.h>
#include <zorva/taskstats.h>
#include <zorva/tick.h>
#include <zorva/timekeeping.h>
#include <zorva/timer.h>
#include <zorva/trace_events.h>
#include <zorva/vmalloc.h>
#include <zorva/workqueue.h>
#include <zorva/version.h>
#include <zorva/config.h>
#include <zorva/memblock.h>
#include <zorva/moduleparam.h>
#include <zorva/bug.h>
#include <zorva/panic.h>
#include <zorva/mm_types.h>
#include <zorva/cpumask.h>
#include <zorva/completion.h>
#include <zorva/stackprotector.h>
#include <asm/irqflags.h>
#include <asm/memory.h>

extern "C" {
char cmdline_raw[COMMAND_LINE_SIZE];
char *cmdline_saved, *cmdline_initcall, *cmdline_static;
u8 boot_irqs_off;
u32 kernel_state = KERNEL_STATE_BOOTING;
void (*late_timer_hook)(void);
struct task_struct *kthreadd_task;
// Every possible CPU number fits below it; lowered to the highest possible
// CPU + 1 once the CPUs are described.
unsigned int nr_cpu_ids = CONFIG_NR_CPUS;
}

// The build constant mixed into the boot stack-protector value.
static constexpr u64 kReleaseCode = 0x040e0073;


static void __init setup_command_line(const char *command_line)
{
	size_t raw_len = strlen(cmdline_raw) + 1;
	size_t len = strlen(command_line) + 1;

	cmdline_saved = (char *)memblock_virt_alloc_try_nid(raw_len, 0, 0, BOOTMEM_ALLOC_ACCESSIBLE,
	                                                    NUMA_NO_NODE);
	cmdline_initcall = (char *)memblock_virt_alloc_try_nid(raw_len, 0, 0,
	                                                       BOOTMEM_ALLOC_ACCESSIBLE, NUMA_NO_NODE);
	cmdline_static = (char *)memblock_virt_alloc_try_nid(len, 0, 0, BOOTMEM_ALLOC_ACCESSIBLE,
	                                                     NUMA_NO_NODE);
	strcpy(cmdline_saved, cmdline_raw);
	strcpy(cmdline_static, command_line);
}

static void __init __nostackprotector boot_stack_protector_setup(const char *command_line)
{
	u64 canary;

	add_device_randomness(command_line, strlen(command_line));
	get_random_bytes(&canary, sizeof(canary));
	canary ^= kReleaseCode;
	canary &= 0xffffffffffffff00ULL;
	__stack_chk_guard = canary;
	current->stack_canary = canary;
}

static void __init clear_init_mm_cpumask(void)
{
	memset(init_mm.cpu_bitmap, 0, DIV_ROUND_UP(nr_cpu_ids, 64) * sizeof(u64));
}

static void __init check_initrd_placement(void)
{
	if (initrd_start && !initrd_below_start_ok &&
	    (__pa(initrd_start) >> PAGE_SHIFT) < min_low_pfn) {
		printk(KERN_CRIT "initrd overwritten (0x%08lx < 0x%08lx) - disabling it.\n",
		       (unsigned long)(__pa(initrd_start) >> PAGE_SHIFT), min_low_pfn);
		initrd_start = 0;
	}
}

// Never returns: the stack frame of this function is the last one.
extern "C" __init __noreturn __nostackprotector void generic_start(void)
{
	char *command_line;
	char *after_dashes;

	frame_mark_outermost();
	task_mark_stack_end(&init_task);                        // 1
	arm64_record_boot_cpu_hwid();                           // 2
	debug_objects_early_setup();                            // 3
	cgroup_early_setup();                                   // 4
	arch_local_irq_disable();                               // 5
	trace_hardirqs_off();
	boot_irqs_off = 1;
	cpuhp_mark_boot_cpu();                                  // 6
	printk(KERN_NOTICE "%s", zorva_banner);                 // 7
	arm64_setup_arch(&command_line);                        // 8
	boot_stack_protector_setup(command_line);               // 9
	clear_init_mm_cpumask();                                // 10
	setup_command_line(command_line);                       // 11
	smp_count_cpu_ids();                                    // 12
	arm64_setup_percpu_areas();                             // 13
	cpuhp_boot_cpu_state_setup();                           // 14
	arm64_prepare_boot_cpu();                               // 15
	page_alloc_build_zonelists();                           // 16
	page_alloc_hotplug_setup();                             // 17
	printk(KERN_NOTICE "Kernel command line: %s\n", cmdline_raw);  // 18
	parse_early_options();                                  // 19
	after_dashes = parse_args("Booting kernel", cmdline_static, __start___param,
	                          __stop___param - __start___param, -1, -1, nullptr,
	                          boot_unknown_option);         // 20
	if (!IS_ERR_OR_NULL(after_dashes))                      // 21
		parse_args("Setting init args", after_dashes, nullptr, 0, -1, -1, nullptr,
		           boot_set_init_arg);
	static_key_initialized = true;                          // 22
	printk_setup_log_buffer();                              // 23
	pid_hash_setup();                                       // 24
	vfs_early_hash_setup();                                 // 25
	sort_kernel_extable();                                  // 26
	arm64_trap_setup();                                     // 27
	arm64_mem_init();                                       // 28
	slub_boot_setup();
	page_table_lock_cache_setup();
	arm64_pgd_cache_setup();
	vmalloc_boot_setup();
	ioremap_huge_setup();
	ftrace_boot_setup();                                    // 29
	tracing_early_setup();
	sched_boot_setup();                                     // 30
	preempt_disable();                                      // 31
	if (WARN(!arch_irqs_disabled(), "Interrupts were enabled *very* early, fixing it\n"))
		arch_local_irq_disable();
	radix_tree_boot_setup();                                // 32
	workqueue_early_setup();                                // 33
	rcu_boot_setup();                                       // 34
	trace_events_early_setup();                             // 35
	irq_desc_early_setup();                                 // 36
	arm64_irq_setup();
	tick_boot_setup();                                      // 37
	rcu_nocb_setup();
	timer_wheel_setup();
	boot_cpu_timer_bases_setup();
	softirq_boot_setup();
	timekeeping_boot_setup();
	arm64_time_setup();                                     // 38
	sched_clock_boot_setup();                               // 39
	printk_percpu_setup();
	perf_event_boot_setup();
	profile_boot_setup();
	smp_call_queue_setup();
	WARN(!arch_irqs_disabled(), "Interrupts were enabled early\n");  // 40
	boot_irqs_off = 0;
	trace_hardirqs_on();
	arch_local_irq_enable();
	slab_late_setup();                                      // 41
	console_boot_setup();                                   // 42
	if (boot_panic_kind)                                    // 43
		panic("Too many boot %s vars at `%s'", boot_panic_kind, boot_panic_word);
	lockdep_print_limits();                                 // 44
	/* 45: no memory encryption on this architecture. */
	check_initrd_placement();                               // 46
	kmemleak_boot_setup();                                  // 47
	debug_objects_cache_setup();
	page_alloc_pageset_setup();
	numa_policy_init();
	if (late_timer_hook)                                    // 48
		late_timer_hook();
	calibrate_delay_loop();                                 // 49
	pid_namespace_boot_setup();                             // 50
	anon_vma_cache_setup();
	acpi_early_setup();
	/* 51: thread stacks are whole pages; no stack cache. */
	cred_cache_setup();                                     // 52
	fork_boot_setup();
	process_cache_setup();
	buffer_head_setup();
	keys_boot_setup();
	security_boot_setup();
	kernel_debugger_early_setup();
	vfs_caches_setup();
	pagecache_boot_setup();
	signals_boot_setup();
	proc_root_setup();
	nsfs_setup();
	cpuset_boot_setup();
	cgroup_boot_setup();
	taskstats_early_setup();
	delayacct_setup();
	acpi_subsystem_enable();
	/* 53: no post-ACPI architecture work. */
	start_first_kernel_threads();                           // 54
}

// Ordinary text: it runs on as the boot CPU's idle task.
extern "C" __noreturn void start_first_kernel_threads(void)
{
	rcu_scheduler_start_hook();
	// Without its threads the system can go no further than the idle loop;
	// say so rather than look up tasks that do not exist.
	int pid = kernel_thread_create(init_thread_main, nullptr, CLONE_FS);
	if (pid < 0) {
		printk(KERN_CRIT "Failed to create the first kernel thread (%d)\n", pid);
	} else {
		rcu_read_lock();
		struct task_struct *init = find_task_by_pid_ns(pid, &init_pid_ns);
		set_cpus_allowed_ptr(init, cpumask_of(smp_processor_id()));
		rcu_read_unlock();
	}
	numa_default_policy_apply();
	pid = kernel_thread_create(kthreadd, nullptr, CLONE_FS | CLONE_FILES);
	if (pid < 0) {
		printk(KERN_CRIT "Failed to create the kernel-thread creator (%d)\n", pid);
	} else {
		rcu_read_lock();
		kthreadd_task = find_task_by_pid_ns(pid, &init_pid_ns);
		rcu_read_unlock();
	}
	kernel_state = KERNEL_STATE_SCHEDULING;
	complete(&kthreadd_ready);
	// The test build runs its suites here, with every boot service in place,
	// and ends the machine itself.
	if (ktest_boot_entry)
		ktest_boot_entry();
	schedule_preempt_off();
	idle_thread_loop(CPUHP_ONLINE);
}
