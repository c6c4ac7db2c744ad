// Each CPU's identification snapshot, the instruction-cache policy it
// implies, and /proc/cpuinfo.
#include <zorva/kernel.h>
#include <zorva/printk.h>
#include <zorva/string.h>
#include <zorva/cpumask.h>
#include <zorva/cpuhotplug.h>
#include <zorva/seq_file.h>
#include <asm/cpufeature.h>
#include <asm/cpu.h>
#include <asm/cputype.h>
#include <asm/hwcap.h>
#include <asm/sysreg.h>
#include <zorva/delay.h>

extern "C" {

DEFINE_PER_CPU(struct arm64_cpuinfo_record, arm64_cpu_data);
struct arm64_cpuinfo_record arm64_boot_cpu_data;
unsigned long arm64_icache_flags;

const char *const arm64_hwcap_str[64] = {
	"fp", "asimd", "evtstrm", "aes", "pmull", "sha1", "sha2", "crc32",
	"atomics", "fphp", "asimdhp", "cpuid", "asimdrdm", "jscvt", "fcma", "lrcpc",
	"dcpop", nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, "asimdfhm",
};
}

namespace {

// Indexed by CTR_EL0.L1Ip.
const char *const icache_policy_str[] = {"VPIPT", "RESERVED/UNKNOWN", "VIPT", "PIPT"};

} // namespace

extern "C" void arm64_cpuinfo_detect_icache_policy(const struct arm64_cpuinfo_record *info,
                                                   unsigned int cpu)
{
	unsigned int l1ip = (info->reg_ctr >> CTR_L1IP_SHIFT) & 0x3;

	switch (l1ip) {
	case ICACHE_POLICY_PIPT_FIELD:
		break;
	case ICACHE_POLICY_VPIPT_FIELD:
		__atomic_fetch_or(&arm64_icache_flags, 1UL << ICACHE_POLICY_VPIPT, __ATOMIC_RELAXED);
		break;
	default:
		// VIPT, and the reserved AIVIVT encoding treated the same way.
		__atomic_fetch_or(&arm64_icache_flags, 1UL << ICACHE_POLICY_ALIASING, __ATOMIC_RELAXED);
		break;
	}
	printk(KERN_INFO "Detected %s I-cache on CPU%d\n", icache_policy_str[l1ip], cpu);
}

extern "C" {

void arm64_cpuinfo_snapshot(struct arm64_cpuinfo_record *info)
{
	info->reg_cntfrq = (u32)read_sysreg(cntfrq_el0);
	info->reg_ctr = (u32)read_sysreg(ctr_el0);
	info->reg_dczid = (u32)read_sysreg(dczid_el0);
	info->reg_midr = read_cpuid_id();
	info->reg_revidr = (u32)read_sysreg(revidr_el1);

	info->reg_id_aa64dfr0 = read_sysreg(id_aa64dfr0_el1);
	info->reg_id_aa64dfr1 = read_sysreg(id_aa64dfr1_el1);
	info->reg_id_aa64isar0 = read_sysreg(id_aa64isar0_el1);
	info->reg_id_aa64isar1 = read_sysreg(id_aa64isar1_el1);
	info->reg_id_aa64mmfr0 = read_sysreg(id_aa64mmfr0_el1);
	info->reg_id_aa64mmfr1 = read_sysreg(id_aa64mmfr1_el1);
	// This part reports features in ID_AA64MMFR2_EL1 it does not have.
	info->reg_id_aa64mmfr2 = info->reg_midr == MIDR_QCOM_FALKOR_V1_R1P1
	                             ? 0
	                             : read_sysreg(id_aa64mmfr2_el1);
	info->reg_id_aa64pfr0 = read_sysreg(id_aa64pfr0_el1);
	info->reg_id_aa64pfr1 = read_sysreg(id_aa64pfr1_el1);

	if (((info->reg_id_aa64pfr0 >> ID_AA64PFR0_EL0_SHIFT) & 0xf) == ID_AA64PFR0_EL0_32BIT_64BIT) {
		info->reg_id_dfr0 = (u32)read_sysreg(id_dfr0_el1);
		info->reg_id_isar0 = (u32)read_sysreg(id_isar0_el1);
		info->reg_id_isar1 = (u32)read_sysreg(id_isar1_el1);
		info->reg_id_isar2 = (u32)read_sysreg(id_isar2_el1);
		info->reg_id_isar3 = (u32)read_sysreg(id_isar3_el1);
		info->reg_id_isar4 = (u32)read_sysreg(id_isar4_el1);
		info->reg_id_isar5 = (u32)read_sysreg(id_isar5_el1);
		info->reg_id_mmfr0 = (u32)read_sysreg(id_mmfr0_el1);
		info->reg_id_mmfr1 = (u32)read_sysreg(id_mmfr1_el1);
		info->reg_id_mmfr2 = (u32)read_sysreg(id_mmfr2_el1);
		info->reg_id_mmfr3 = (u32)read_sysreg(id_mmfr3_el1);
		info->reg_id_pfr0 = (u32)read_sysreg(id_pfr0_el1);
		info->reg_id_pfr1 = (u32)read_sysreg(id_pfr1_el1);
		info->reg_mvfr0 = (u32)read_sysreg(mvfr0_el1);
		info->reg_mvfr1 = (u32)read_sysreg(mvfr1_el1);
		info->reg_mvfr2 = (u32)read_sysreg(mvfr2_el1);
	}

	arm64_cpuinfo_detect_icache_policy(info, smp_processor_id());
}

void arm64_cpuinfo_store_boot(void)
{
	struct arm64_cpuinfo_record *info = &per_cpu(arm64_cpu_data, 0);

	arm64_cpuinfo_snapshot(info);
	arm64_boot_cpu_data = *info;
	arm64_sanitised_regs_init(&arm64_boot_cpu_data);
}

void arm64_cpuinfo_store_secondary(void)
{
	unsigned int cpu = smp_processor_id();
	struct arm64_cpuinfo_record *info = this_cpu_ptr(&arm64_cpu_data);

	arm64_cpuinfo_snapshot(info);
	arm64_fold_cpu_features((int)cpu, info, &arm64_boot_cpu_data);
}

}

// ---------------------------------------------------------------------------
// /proc/cpuinfo: one record, the whole listing.

namespace {

// TALVEK_PENDING: the reading task's personality; the task record has none
// yet, so every reader gets the 64-bit listing.
bool reader_has_32bit_personality() { return false; }

int c_show(struct seq_file *m, void *v)
{
	bool compat = reader_has_32bit_personality();

	for (unsigned int cpu = 0; cpu < nr_cpu_ids; cpu++) {
		if (!cpu_online(cpu))
			continue;
		u32 midr = per_cpu(arm64_cpu_data, cpu).reg_midr;

		seq_printf(m, "processor\t: %d\n", cpu);
		if (compat)
			seq_printf(m, "model name\t: ARMv8 Processor rev %d (%s)\n", MIDR_REVISION(midr), "v8l");
		// Two loop iterations per "instruction", at 100 jiffies a second.
		seq_printf(m, "BogoMIPS\t: %lu.%02lu\n", loops_per_jiffy / 5000,
		           (loops_per_jiffy / 50) % 100);
		seq_puts(m, "Features\t:");
		if (!compat) {
			for (unsigned int bit = 0; bit < 64; bit++) {
				if ((elf_hwcap & (1ULL << bit)) && arm64_hwcap_str[bit])
					seq_printf(m, " %s", arm64_hwcap_str[bit]);
			}
		}
		seq_puts(m, "\n");
		seq_printf(m, "CPU implementer\t: 0x%02x\n", MIDR_IMPLEMENTOR(midr));
		seq_printf(m, "CPU architecture: 8\n");
		seq_printf(m, "CPU variant\t: 0x%x\n", MIDR_VARIANT(midr));
		seq_printf(m, "CPU part\t: 0x%03x\n", MIDR_PARTNUM(midr));
		seq_printf(m, "CPU revision\t: %d\n\n", MIDR_REVISION(midr));
	}
	return 0;
}

void *c_start(struct seq_file *m, long long *pos) { return *pos < 1 ? (void *)1 : nullptr; }

void *c_next(struct seq_file *m, void *v, long long *pos)
{
	++*pos;
	return nullptr;
}

void c_stop(struct seq_file *m, void *v) {}

} // namespace

extern "C" const struct seq_operations cpuinfo_op = {
	.start = c_start,
	.stop = c_stop,
	.next = c_next,
	.show = c_show,
};
