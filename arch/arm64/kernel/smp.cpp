// Secondary CPU bring-up. (Interim: the boot CPU's preparation is built;
// the rest are placeholders for services this file's owner provides.)
#include <zorva/pending.h>
#include <zorva/errno.h>
#include <zorva/start.h>
#include <zorva/jump_label.h>
#include <asm/cpufeature.h>
#include <asm/smp.h>
#include <asm/sysreg.h>
#include <zorva/percpu.h>

extern "C" {

DEFINE_PER_CPU_FIRST(unsigned int, cpu_number);

// Whether the boot CPU runs the kernel at EL2 (with the virtualisation host
// extensions); every other CPU must run at the same level.
bool arm64_boot_cpu_at_el2;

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

void arm64_secondary_start_kernel(void)
{
	TALVEK_PENDING();
}

}

extern "C" void arm64_smp_stop_others(void)
{
	TALVEK_PENDING();
}

extern "C" void arm64_crash_stop_others(void)
{
	TALVEK_PENDING();
}

// Without the crash-dump code there is nothing to save: the CPU just stops.
extern "C" void arm64_crash_stop_self(unsigned int cpu, struct pt_regs *regs)
{
	TALVEK_PENDING();
	for (;;)
		wfi();
}

extern "C" void arm64_verify_cpu_run_el(void)
{
	TALVEK_PENDING();
}

extern "C" void arm64_smp_init_cpus(void)
{
	TALVEK_PENDING();
}

extern "C" void arm64_cpu_die_early(void)
{
	TALVEK_PENDING();
}

extern "C" bool arm64_cpu_hwid_matches(int cpu, u64 hwid)
{
	TALVEK_PENDING();
	return false;
}

// No enable method is known until the CPU operations exist.
extern "C" int arm64_read_enable_method(int cpu)
{
	TALVEK_PENDING();
	return -ENODEV;
}

// The processor UID of a logical CPU from its MADT GICC entry; false when
// the CPU came from no MADT entry.
extern "C" bool arm64_acpi_cpu_madt_uid(int cpu, u32 *uid)
{
	TALVEK_PENDING();
	return false;
}

// No CPU goes off line until the bring-up exists.
extern "C" __noreturn void arm64_cpu_die(void)
{
	TALVEK_PENDING();
	for (;;)
		wfi();
}

extern "C" void arm64_smp_prepare_cpus(unsigned int max_cpus)
{
	TALVEK_PENDING();
}
