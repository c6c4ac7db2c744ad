// The first kernel thread (process 1): it starts the other CPUs, runs every
// registered initialisation function level by level, opens the console,
// prepares the root file system, frees the init memory, protects the
// read-only data and finally turns itself into the first user program.
#include <zorva/start.h>
#include <zorva/init.h>
#include <zorva/kernel.h>
#include <zorva/printk.h>
#include <zorva/panic.h>
#include <zorva/bug.h>
#include <zorva/string.h>
#include <zorva/sched.h>
#include <zorva/task.h>
#include <zorva/pid.h>
#include <zorva/completion.h>
#include <zorva/moduleparam.h>
#include <zorva/kallsyms.h>
#include <zorva/gfp.h>
#include <zorva/mmzone.h>
#include <zorva/mm.h>
#include <zorva/reboot.h>
#include <zorva/smp.h>
#include <zorva/workqueue.h>
#include <zorva/vmstat.h>
#include <zorva/nmi.h>
#include <zorva/cpuset.h>
#include <zorva/shmem_fs.h>
#include <zorva/device.h>
#include <zorva/interrupt.h>
#include <zorva/umh.h>
#include <zorva/async.h>
#include <zorva/ftrace.h>
#include <zorva/rcupdate.h>
#include <zorva/mempolicy.h>
#include <zorva/binfmts.h>
#include <zorva/fs.h>
#include <zorva/genhd.h>
#include <zorva/sched_clock.h>
#include <zorva/irqflags.h>
#include <zorva/list.h>
#include <zorva/errno.h>
#include <zorva/pid_namespace.h>
#include <zorva/elevator.h>
#include <asm/memory.h>
#include <asm/pgtable.h>
#include <asm/smp.h>

extern "C" {

// The first kernel thread waits on this before it runs.
DECLARE_COMPLETION(kthreadd_ready);

// Set by the boot options "init=", "rdinit=", "rodata=" and
// "initcall_blacklist=".
char *init_program;
char *initramfs_program;
bool rodata_protect = true;
LIST_HEAD(initcall_blacklist);

bool initcall_debug;

extern const initcall_t __initcall_start[], __initcall0_start[], __initcall1_start[], __initcall2_start[],
	__initcall3_start[], __initcall4_start[], __initcall5_start[], __initcall6_start[], __initcall7_start[],
	__initcall_end[];

}

core_param(initcall_debug, initcall_debug, bool, 0644);

namespace {

const initcall_t *const initcall_levels[] = {
	__initcall0_start, __initcall1_start, __initcall2_start, __initcall3_start, __initcall4_start,
	__initcall5_start, __initcall6_start, __initcall7_start, __initcall_end,
};

// The level names the per-level parameter pass uses.
const char *const initcall_level_names[] = {
	"early", "core", "postcore", "arch", "subsys", "fs", "device", "late",
};

// The init program's one failure that lets the search go on.
constexpr int kNoSuchProgram = -ENOENT;

int init_run_program(const char *path)
{
	init_argv[0] = path;
	return execve_from_kernel(filename_from_kernel(path), init_argv, init_envp);
}

// Opens the initial console as descriptors 0, 1 and 2.
void console_open(void)
{
	if (do_open_cwd("/dev/console", 2, 0) < 0)
		printk(KERN_ERR "Warning: unable to open an initial console.\n");
	(void)fd_dup(0);
	(void)fd_dup(0);
}

void run_initcall_level(int level)
{
	strcpy(cmdline_initcall, cmdline_saved);
	parse_args(initcall_level_names[level], cmdline_initcall, __start___param,
	           (unsigned)(__stop___param - __start___param), (s16)level, (s16)level, nullptr,
	           boot_repair_env_string);
	for (const initcall_t *fn = initcall_levels[level]; fn < initcall_levels[level + 1]; fn++)
		initcall_run_one(*fn);
}

} // namespace

extern "C" {

bool initcall_blacklisted(initcall_t fn)
{
	if (list_empty(&initcall_blacklist))
		return false;

	char name[KSYM_SYMBOL_LEN];
	sprint_symbol_no_offset(name, (unsigned long)fn);
	name[strcspn(name, " ")] = 0;

	struct initcall_blacklist_entry *entry;
	list_for_each_entry(entry, &initcall_blacklist, next) {
		if (!strcmp(name, entry->name)) {
			printk(KERN_DEBUG "initcall %s blacklisted\n", name);
			return true;
		}
	}
	return false;
}

int initcall_run_one(initcall_t fn)
{
	int count = preempt_count();
	int ret;
	char msg[64];

	if (initcall_blacklisted(fn))
		return -EPERM;

	if (initcall_debug) {
		printk(KERN_DEBUG "calling  %pF @ %i\n", (void *)fn, task_pid_nr_ns(current, &init_pid_ns));
		u64 calltime = sched_clock();
		ret = fn();
		u64 delta = sched_clock() - calltime;
		printk(KERN_DEBUG "initcall %pF returned %d after %lld usecs\n", (void *)fn, ret,
		       (long long)(delta >> 10));
	} else {
		ret = fn();
	}

	msg[0] = 0;
	if (preempt_count() != count) {
		strlcpy(msg, "preemption imbalance ", sizeof(msg));
		current->preempt_count = count;
	}
	if (arch_irqs_disabled()) {
		strlcat(msg, "disabled interrupts ", sizeof(msg));
		arch_local_irq_enable();
	}
	WARN(msg[0], "initcall %pF returned with %s\n", (void *)fn, msg);
	return ret;
}

void init_thread_prepare(void)
{
	wait_for_completion(&kthreadd_ready);

	// Sleeping allocations may use every flag from now on.
	gfp_allowed_mask = __GFP_BITS_MASK;

	task_lock(current);
	write_seqcount_begin(&current->mems_allowed_seq);
	current->mems_allowed = node_states[N_MEMORY];
	write_seqcount_end(&current->mems_allowed_seq);
	task_unlock(current);

	// Ctrl-Alt-Del goes to this task.
	cad_pid = get_task_pid(current, PIDTYPE_PID);

	arm64_smp_prepare_cpus(setup_max_cpus);
	workqueue_late_setup();
	mm_internals_setup();

	for (const initcall_t *fn = __initcall_start; fn < __initcall0_start; fn++)
		initcall_run_one(*fn);

	lockup_detector_setup();
	smp_bring_up_cpus(setup_max_cpus);
	sched_smp_start();
	page_alloc_late_setup();

	cpuset_smp_setup();
	shmem_boot_setup();
	driver_core_setup();
	irq_proc_setup();
	umh_enable();

	for (int level = 0; level < (int)ARRAY_SIZE(initcall_level_names); level++)
		run_initcall_level(level);

	console_open();

	if (!initramfs_program)
		initramfs_program = (char *)"/init";
	if (path_access_check(initramfs_program, 0) != 0) {
		initramfs_program = nullptr;
		root_prepare();
	}
	iosched_default_module_load();
}

int init_thread_main(void *unused)
{
	init_thread_prepare();
	async_synchronize_full();

	// The test build runs its suites from here on, with every initcall run
	// and the init text still in place.
	if (ktest_init_thread_hold)
		ktest_init_thread_hold();

	ftrace_free_init_records();
	arm64_free_init_text();

	if (rodata_protect) {
		rcu_barrier_sched();
		arm64_mark_rodata_ro();
	} else {
		printk(KERN_INFO "Kernel memory protection disabled.\n");
	}

	kernel_state = KERNEL_STATE_RUNNING;
	numa_default_policy_apply();
	rcu_boot_end();

	int ret;
	if (initramfs_program) {
		ret = init_run_program(initramfs_program);
		if (!ret)
			return 0;
		printk(KERN_ERR "Failed to execute %s (error %d)\n", initramfs_program, ret);
	}

	if (init_program) {
		ret = init_run_program(init_program);
		if (!ret)
			return 0;
		panic("Requested init %s failed (error %d).", init_program, ret);
	}

	static const char *const candidates[] = {"/sbin/init", "/etc/init", "/bin/init", "/bin/sh"};
	for (const char *path : candidates) {
		ret = init_run_program(path);
		if (!ret)
			return 0;
		if (ret != kNoSuchProgram)
			printk(KERN_ERR "Starting init: %s exists but couldn't execute it (error %d)\n", path, ret);
	}

	panic("No working init found.  Try passing init= option to kernel. "
	      "See Zorva Documentation/admin-guide/init.rst for guidance.");
}

}
