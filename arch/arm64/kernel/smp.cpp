// Secondary CPUs: the CPUs the firmware describes and the enable method of
// each, starting a CPU with its boot hand-over and checks, taking CPUs
// offline and confirming their death, the end of the boot-time bring-up
// (capabilities final, alternatives applied), and stopping the other CPUs
// for halt, restart, panic and crash dumps.
#include <zorva/kernel.h>
#include <zorva/pending.h>
#include <zorva/bug.h>
#include <zorva/err.h>
#include <zorva/errno.h>
#include <zorva/init.h>
#include <zorva/printk.h>
#include <zorva/start.h>
#include <zorva/taint.h>
#include <zorva/panic.h>
#include <zorva/jump_label.h>
#include <zorva/completion.h>
#include <zorva/delay.h>
#include <zorva/jiffies.h>
#include <zorva/sched.h>
#include <zorva/mm_types.h>
#include <zorva/percpu.h>
#include <zorva/cpumask.h>
#include <zorva/cpuhotplug.h>
#include <zorva/smpboot.h>
#include <zorva/interrupt.h>
#include <zorva/irqflags.h>
#include <zorva/acpi.h>
#include <zorva/of.h>
#include <zorva/of_numa.h>
#include <zorva/kexec.h>
#include <asm/acpi.h>
#include <asm/alternative.h>
#include <asm/cacheflush.h>
#include <asm/cpu_ops.h>
#include <asm/cpufeature.h>
#include <asm/cputype.h>
#include <asm/memory.h>
#include <asm/numa.h>
#include <asm/pgtable.h>
#include <asm/setup.h>
#include <asm/smp.h>
#include <asm/sysreg.h>
#include <asm/topology.h>

extern "C" {

DEFINE_PER_CPU_FIRST(unsigned int, cpu_number);

// Whether the boot CPU runs the kernel at EL2 (with the virtualisation host
// extensions); every other CPU must run at the same level.
bool arm64_boot_cpu_at_el2;

const struct arm64_enable_method_ops *arm64_cpu_methods[CONFIG_NR_CPUS];

}

namespace {

DECLARE_COMPLETION(cpu_running);
unsigned int cpus_stuck;
// Described CPUs: the boot CPU counts from the start.
unsigned int cpu_count = 1;
bool boot_cpu_found;
int crash_stop_pending;		// CPUs still to stop (atomic)
bool crash_stop_done;

const struct arm64_enable_method_ops *const kDtMethods[] = {
	&arm64_spin_table_enable_method,
	&arm64_psci_enable_method,
};
// The parking protocol joins these once it is built.
const struct arm64_enable_method_ops *const kAcpiMethods[] = {
	&arm64_psci_enable_method,
};

template <size_t N>
const struct arm64_enable_method_ops *find_method(const struct arm64_enable_method_ops *const (&list)[N],
                                                  const char *name)
{
	for (const auto *ops : list)
		if (!strcmp(ops->name, name))
			return ops;
	return nullptr;
}

void update_boot_status(s64 status)
{
	WRITE_ONCE(secondary_boot_data.status, status);
	dsb(ishst);
	// A starting CPU may still be reading with its MMU off.
	arm64_dcache_clean_poc(&secondary_boot_data.status, sizeof(secondary_boot_data.status));
}

[[noreturn]] void park_forever()
{
	for (;;) {
		wfe();
		wfi();
	}
}

// ---- Describing the CPUs ----

// One device-tree "cpu" node: its hardware id, or HWID_NONE.
u64 dt_node_hwid(struct dt_node *dn)
{
	int len;
	const __be32 *cell = (const __be32 *)of_get_property(dn, "reg", &len);
	if (!cell) {
		printk(KERN_ERR "%pOF: missing reg property\n", dn);
		return HWID_NONE;
	}
	return of_read_number(cell, of_n_addr_cells(dn));
}

bool is_duplicate_hwid(u64 hwid)
{
	for (unsigned int i = 1; i < cpu_count && i < CONFIG_NR_CPUS; i++)
		if (cpu_hwid_map[i] == hwid)
			return true;
	return false;
}

void parse_dt_cpus()
{
	struct dt_node *dn;
	for_each_node_by_type(dn, "cpu") {
		u64 hwid = dt_node_hwid(dn);
		if (hwid == HWID_NONE)
			goto next;
		if (hwid & ~MPIDR_HWID_MASK) {
			printk(KERN_ERR "%pOF: invalid reg property\n", dn);
			goto next;
		}
		if (is_duplicate_hwid(hwid)) {
			printk(KERN_ERR "%pOF: duplicate cpu reg properties in the DT\n", dn);
			goto next;
		}
		// The boot CPU is logical CPU 0 already.
		if (hwid == cpu_hwid_map[0]) {
			if (boot_cpu_found) {
				printk(KERN_ERR "%pOF: duplicate boot cpu reg property in DT\n", dn);
				goto next;
			}
			boot_cpu_found = true;
			arm64_numa_map_cpu_to_node(0, of_node_to_nid(dn));
			continue;
		}
		if (cpu_count >= CONFIG_NR_CPUS)
			goto next;
		printk(KERN_DEBUG "cpu logical map 0x%llx\n", hwid);
		cpu_hwid_map[cpu_count] = hwid;
		arm64_numa_map_cpu_to_node((int)cpu_count, of_node_to_nid(dn));
next:
		// Even a node in error takes its number.
		cpu_count++;
	}
}

// ---- The new CPU ----

void verify_run_level()
{
	bool at_el2 = read_sysreg(CurrentEL) == CURRENTEL_EL2;
	if (at_el2 == arm64_boot_cpu_at_el2)
		return;
	printk(KERN_CRIT "CPU%d: mismatched Exception Level(EL%d) with boot CPU(EL%d)\n",
	       (int)smp_processor_id(), at_el2 ? 2 : 1, arm64_boot_cpu_at_el2 ? 2 : 1);
	update_boot_status(CPU_PANIC_KERNEL);
	park_forever();
}

void local_tlb_flush()
{
	dsb(nshst);
	__asm__ __volatile__("tlbi vmalle1" ::: "memory");
	dsb(nsh);
	isb();
}

int op_cpu_kill(unsigned int cpu)
{
	const struct arm64_enable_method_ops *ops = arm64_cpu_methods[cpu];
	return ops && ops->method_kill ? ops->method_kill(cpu) : 0;
}

} // namespace

extern "C" {

bool arm64_cpu_hwid_matches(int cpu, u64 hwid)
{
	return cpu >= 0 && cpu < CONFIG_NR_CPUS && cpu_hwid_map[cpu] == hwid;
}

int arm64_read_enable_method(int cpu)
{
	const char *name;
	const struct arm64_enable_method_ops *ops;

	if (acpi_disabled) {
		struct dt_node *dn = of_get_cpu_node(cpu, nullptr);
		if (!dn) {
			if (!cpu)
				printk(KERN_ERR "Failed to find device node for boot cpu\n");
			return -ENODEV;
		}
		name = (const char *)of_get_property(dn, "enable-method", nullptr);
		if (!name) {
			if (cpu)
				printk(KERN_ERR "%pOF: missing enable-method property\n", dn);
			of_node_put(dn);
			return -ENODEV;
		}
		of_node_put(dn);
		ops = find_method(kDtMethods, name);
	} else {
		if (arm64_acpi_psci_present()) {
			name = "psci";
		} else if (arm64_acpi_parking_protocol_valid(cpu)) {
			name = "parking-protocol";
		} else {
			if (cpu)
				printk(KERN_ERR "Unsupported ACPI enable-method\n");
			return -ENODEV;
		}
		ops = find_method(kAcpiMethods, name);
	}

	arm64_cpu_methods[cpu] = ops;
	if (!ops) {
		printk(KERN_WARNING "Unsupported enable-method: %s\n", name);
		return -EOPNOTSUPP;
	}
	return 0;
}

void arm64_smp_init_cpus(void)
{
	if (acpi_disabled) {
		parse_dt_cpus();
	} else {
		// TALVEK_PENDING: the CPUs of the MADT (the ACPI tables' parser
		// is not built); only the boot CPU runs.
		TALVEK_PENDING();
	}

	if (cpu_count > nr_cpu_ids)
		printk(KERN_WARNING "Number of cores (%d) exceeds configured maximum of %u - clipping\n",
		       cpu_count, nr_cpu_ids);

	if (!boot_cpu_found) {
		printk(KERN_ERR "missing boot CPU MPIDR, not enabling secondaries\n");
		return;
	}

	for (unsigned int i = 1; i < nr_cpu_ids; i++) {
		if (cpu_hwid_map[i] == HWID_NONE)
			continue;
		if (arm64_read_enable_method((int)i) || arm64_cpu_methods[i]->method_init(i)) {
			cpu_hwid_map[i] = HWID_NONE;
			continue;
		}
		set_cpu_possible(i, true);
	}
}

// The boot CPU's own preparation, before anything may use per-CPU data, static
// keys or CPU capabilities.
void arm64_prepare_boot_cpu(void)
{
	// The per-CPU set-up already pointed TPIDR_EL1 at CPU 0's area; this
	// is the boot CPU's own preparation, so it says so again.
	write_sysreg(per_cpu_offset(0), tpidr_el1);
	static_key_initialized = true;
	arm64_cpuinfo_store_boot();
	arm64_boot_cpu_at_el2 = read_sysreg(CurrentEL) == CURRENTEL_EL2;
	arm64_errata_detect_local();
}

void arm64_smp_prepare_cpus(unsigned int max_cpus)
{
	unsigned int this_cpu = smp_processor_id();

	arm64_init_cpu_topology();
	store_cpu_topology(this_cpu);
	arm64_numa_store_cpu_info((int)this_cpu);

	if (max_cpus == 0)
		return;

	unsigned int cpu;
	for_each_possible_cpu(cpu) {
		per_cpu(cpu_number, cpu) = cpu;
		if (cpu == this_cpu)
			continue;
		const struct arm64_enable_method_ops *ops = arm64_cpu_methods[cpu];
		if (!ops || ops->method_prepare(cpu))
			continue;
		set_cpu_present(cpu, true);
		arm64_numa_store_cpu_info((int)cpu);
	}
}

int arm64_boot_secondary_cpu(unsigned int cpu, struct task_struct *idle)
{
	const struct arm64_enable_method_ops *ops = arm64_cpu_methods[cpu];

	// A CPU whose last death was never confirmed may still run.
	int err = cpu_death_prepare_up(cpu);
	if (err && err != -EBUSY)
		return err;

	secondary_boot_data.task = idle;
	secondary_boot_data.stack = (u64)idle->stack + THREAD_SIZE;
	update_boot_status(CPU_MMU_OFF);
	arm64_dcache_clean_poc(&secondary_boot_data, sizeof(secondary_boot_data));

	int ret = ops && ops->method_boot ? ops->method_boot(cpu) : -EOPNOTSUPP;
	if (ret) {
		printk(KERN_ERR "CPU%u: failed to boot: %d\n", cpu, ret);
	} else {
		wait_for_completion_timeout(&cpu_running, msecs_to_jiffies(1000));
		if (!cpu_online(cpu)) {
			printk(KERN_CRIT "CPU%u: failed to come online\n", cpu);
			ret = -EIO;
		}
	}

	secondary_boot_data.task = nullptr;
	secondary_boot_data.stack = 0;
	s64 status = READ_ONCE(secondary_boot_data.status);
	if (ret && status) {
		if (status == CPU_MMU_OFF)
			status = READ_ONCE(cpu_early_status);
		switch (status) {
		case CPU_KILL_ME:
			if (!op_cpu_kill(cpu)) {
				printk(KERN_CRIT "CPU%u: died during early boot\n", cpu);
				break;
			}
			printk(KERN_CRIT "CPU%u: may not have shut down cleanly\n", cpu);
			[[fallthrough]];
		case CPU_STUCK_IN_KERNEL:
			printk(KERN_CRIT "CPU%u: is stuck in kernel\n", cpu);
			cpus_stuck++;
			break;
		case CPU_PANIC_KERNEL:
			panic("CPU%u detected unsupported configuration\n", cpu);
		default:
			printk(KERN_ERR "CPU%u: failed in unknown state : 0x%lx\n", cpu,
			       (unsigned long)status);
			break;
		}
	}
	return ret;
}

// The first C function of a starting CPU, on its idle task's stack.
__noreturn void arm64_secondary_start(void)
{
	unsigned int cpu = current->cpu;

	write_sysreg(per_cpu_offset(cpu), tpidr_el1);
	if (read_sysreg(CurrentEL) == CURRENTEL_EL2)
		write_sysreg(per_cpu_offset(cpu), tpidr_el2);

	mmgrab(&init_mm);
	current->active_mm = &init_mm;

	// Off the identity map: TTBR0 holds no mapping while the kernel runs.
	write_sysreg(__pa_symbol(empty_zero_page), ttbr0_el1);
	isb();
	local_tlb_flush();

	preempt_disable();

	arm64_verify_local_cpu_caps();
	const struct arm64_enable_method_ops *ops = arm64_cpu_methods[cpu];
	if (ops && ops->method_postboot)
		ops->method_postboot();
	arm64_cpuinfo_store_secondary();

	cpuhp_ap_run_starting(cpu);
	store_cpu_topology(cpu);

	printk(KERN_INFO "CPU%u: Booted secondary processor [%08x]\n", cpu, read_cpuid_id());
	update_boot_status(CPU_BOOT_SUCCESS);
	cpu_death_state_online(cpu);
	set_cpu_online(cpu, true);
	complete(&cpu_running);

	__asm__ __volatile__("msr daifclr, #0xf" ::: "memory");
	idle_thread_loop(CPUHP_AP_ONLINE_IDLE);
}

void arm64_verify_cpu_run_el(void)
{
	verify_run_level();
}

// A starting CPU that cannot run this kernel: it leaves through its enable
// method, or parks.
void arm64_cpu_die_early(void)
{
	unsigned int cpu = smp_processor_id();
	const struct arm64_enable_method_ops *ops = arm64_cpu_methods[cpu];

	printk(KERN_CRIT "CPU%d: will not boot\n", cpu);
	set_cpu_present(cpu, false);
	update_boot_status(CPU_KILL_ME);
	if (ops && ops->method_die)
		ops->method_die(cpu);
	update_boot_status(CPU_STUCK_IN_KERNEL);
	park_forever();
}

void arm64_smp_cpus_done(unsigned int max_cpus)
{
	printk(KERN_INFO "SMP: Total of %d processors activated.\n", num_online_cpus());
	arm64_finalise_cpu_caps();

	u32 word0 = READ_ONCE(cpu_boot_modes[0]), word1 = READ_ONCE(cpu_boot_modes[1]);
	if (word0 == BOOT_CPU_MODE_EL2 && word1 == BOOT_CPU_MODE_EL2) {
		printk(KERN_INFO "CPU: All CPU(s) started at EL2\n");
	} else if (word0 != word1) {
		WARN(1, "CPU: CPUs started in inconsistent modes");
		add_taint(TAINT_CPU_OUT_OF_SPEC, LOCKDEP_STILL_OK);
	} else {
		printk(KERN_INFO "CPU: All CPU(s) started at EL1\n");
	}

	arm64_apply_alternatives_all();
	arm64_mark_linear_text_alias_ro();
}

// ---- Going offline ----

int arm64_cpu_disable(void)
{
	unsigned int cpu = smp_processor_id();
	const struct arm64_enable_method_ops *ops = arm64_cpu_methods[cpu];

	// A CPU that cannot be handed back to the firmware stays.
	if (!ops || !ops->method_die)
		return -EOPNOTSUPP;
	if (ops->method_disable) {
		int ret = ops->method_disable(cpu);
		if (ret)
			return ret;
	}
	set_cpu_online(cpu, false);
	irq_migrate_off_this_cpu();
	return 0;
}

void arm64_cpu_die_report(unsigned int cpu)
{
	if (!smpboot_wait_cpu_dead(cpu, 5)) {
		printk(KERN_CRIT "CPU%u: cpu didn't die\n", cpu);
		return;
	}
	printk(KERN_NOTICE "CPU%u: shutdown\n", cpu);
	int err = op_cpu_kill(cpu);
	if (err)
		printk(KERN_WARNING "CPU%d may not have shut down cleanly: %d\n", cpu, err);
}

// The last step of an offline CPU, from its idle loop.
__noreturn void arm64_cpu_die(void)
{
	unsigned int cpu = smp_processor_id();
	const struct arm64_enable_method_ops *ops = arm64_cpu_methods[cpu];

	struct mm_struct *mm = current->active_mm;
	current->active_mm = &init_mm;
	mmdrop(mm);

	__asm__ __volatile__("msr daifset, #0xf" ::: "memory");
	(void)cpu_death_report();
	ops->method_die(cpu);
	BUG();
}

// ---- Stopping the others ----

void arm64_smp_stop_others(void)
{
	static struct cpumask targets;

	if (num_online_cpus() > 1) {
		cpumask_copy(&targets, cpu_online_mask);
		cpumask_clear_cpu(smp_processor_id(), &targets);
		if (READ_ONCE(kernel_state) <= KERNEL_STATE_RUNNING)
			printk(KERN_CRIT "SMP: stopping secondary CPUs\n");
		arm64_send_stop_ipi_mask(&targets);
	}
	for (unsigned long timeout = 1000000; num_online_cpus() > 1 && timeout; timeout--)
		udelay(1);
	if (num_online_cpus() > 1)
		printk(KERN_WARNING "SMP: failed to stop secondary CPUs %*pbl\n",
		       cpumask_pr_args(cpu_online_mask));
}

void arm64_crash_stop_others(void)
{
	static struct cpumask targets;

	if (crash_stop_done)
		return;
	crash_stop_done = true;
	if (num_online_cpus() == 1)
		return;

	__atomic_store_n(&crash_stop_pending, (int)num_online_cpus() - 1, __ATOMIC_SEQ_CST);
	cpumask_copy(&targets, cpu_online_mask);
	cpumask_clear_cpu(smp_processor_id(), &targets);
	printk(KERN_CRIT "SMP: stopping secondary CPUs\n");
	arm64_send_crash_stop_ipi_mask(&targets);

	for (unsigned long timeout = 1000000;
	     __atomic_load_n(&crash_stop_pending, __ATOMIC_SEQ_CST) > 0 && timeout; timeout--)
		udelay(1);
	if (__atomic_load_n(&crash_stop_pending, __ATOMIC_SEQ_CST) > 0)
		printk(KERN_WARNING "SMP: failed to stop secondary CPUs %*pbl\n",
		       cpumask_pr_args(&targets));
}

// Message 3 on its receiver: its registers for the crash dump, then it
// leaves (through its enable method when it can).
void arm64_crash_stop_self(unsigned int cpu, struct pt_regs *regs)
{
	crash_save_cpu(regs, (int)cpu);
	__atomic_sub_fetch(&crash_stop_pending, 1, __ATOMIC_SEQ_CST);
	arch_local_irq_disable();
	const struct arm64_enable_method_ops *ops = arm64_cpu_methods[cpu];
	if (ops && ops->method_die)
		ops->method_die(cpu);
	park_forever();
}

bool arm64_crash_stop_failed(void)
{
	return __atomic_load_n(&crash_stop_pending, __ATOMIC_SEQ_CST) > 0;
}

bool arm64_cpus_stuck_in_kernel(void)
{
	const struct arm64_enable_method_ops *ops = arm64_cpu_methods[smp_processor_id()];
	// CPUs without a way out could not be returned to the firmware either.
	bool no_way_out = num_possible_cpus() > 1 && !(ops && ops->method_die);
	return cpus_stuck || no_way_out;
}

int setup_profiling_timer(unsigned int multiplier)
{
	return -EINVAL;
}

// The processor UID of a logical CPU from its MADT GICC entry; false when
// the CPU came from no MADT entry.
bool arm64_acpi_cpu_madt_uid(int cpu, u32 *uid)
{
	TALVEK_PENDING();
	return false;
}

}

