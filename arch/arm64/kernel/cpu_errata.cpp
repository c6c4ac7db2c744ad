// CPU errata workarounds: the errata table (capabilities keyed by CPU model
// and revision), their detection on each CPU as it starts and their
// enabling (register settings, branch-predictor hardening through firmware
// or a link-stack fill, with the hypervisor vector slots that go with it).
// The speculative-store-bypass decision lives in ssbd.cpp.
#include <zorva/kernel.h>
#include <zorva/bug.h>
#include <zorva/printk.h>
#include <zorva/sprintf.h>
#include <asm/irqflags.h>
#include <zorva/spinlock.h>
#include <zorva/cpumask.h>
#include <zorva/percpu.h>
#include <zorva/psci.h>
#include <zorva/arm-smccc.h>
#include <zorva/sched.h>
#include <asm/cpufeature.h>
#include <asm/cputype.h>
#include <asm/mitigations.h>
#include <asm/cacheflush.h>
#include <asm/insn.h>
#include <asm/memory.h>
#include <asm/smp.h>
#include <asm/sysreg.h>

extern "C" {
DEFINE_PER_CPU(struct arm64_bp_hardening_data, arm64_bp_hardening_data);
}

namespace {

constexpr u64 kSctlrUct = 1UL << 15;	// EL0 reads of CTR_EL0 allowed
constexpr u64 kSctlrUci = 1UL << 26;	// EL0 cache maintenance allowed

bool may_be_preempted() { return preempt_count() == 0 && !arch_irqs_disabled(); }

bool is_affected_midr_range(const struct arm64_capability *entry, int scope)
{
	WARN_ON(scope != CAP_SCOPE_CPU || may_be_preempted());
	return is_midr_in_range(read_cpuid_id(), entry->model, entry->midr_min, entry->midr_max);
}

// This CPU's cache geometry differs from the system's in a field that must
// agree: user space must then read the system's value.
bool has_mismatched_cache_line_size(const struct arm64_capability *entry, int scope)
{
	WARN_ON(scope != CAP_SCOPE_CPU || may_be_preempted());
	const struct arm64_id_reg *ctr = arm64_id_reg_find(SYS_CTR_EL0);
	return (read_sysreg(ctr_el0) & ctr->strict_mask) != (ctr->sanitised & ctr->strict_mask);
}

int cpu_enable_trap_ctr_access(const struct arm64_capability *)
{
	write_sysreg(read_sysreg(sctlr_el1) & ~kSctlrUct, sctlr_el1);
	return 0;
}

int cpu_enable_cache_maint_trap(const struct arm64_capability *)
{
	write_sysreg(read_sysreg(sctlr_el1) & ~kSctlrUci, sctlr_el1);
	return 0;
}

// ---------------------------------------------------------------------------
// Branch-predictor hardening.

DEFINE_RAW_SPINLOCK(bp_slot_lock);
int last_slot = -1;	// atomic

// Copies a template into each of the 16 entries of a slot. The slots are in
// the kernel text, whose linear alias is read-only once the boot CPUs are
// up: the words go through the text-patching window, so that a CPU started
// later can still take a new slot.
void copy_template_to_slot(int slot, const char *start, const char *end)
{
	char *dst = arm64_bp_harden_hyp_vecs_start + slot * SZ_2K;
	size_t len = (size_t)(end - start);
	for (unsigned long i = 0; i < SZ_2K; i += 0x80) {
		for (size_t off = 0; off + AARCH64_INSN_SIZE <= len; off += AARCH64_INSN_SIZE) {
			u32 word;
			memcpy(&word, start + off, sizeof(word));
			BUG_ON(arm64_insn_write(dst + i + off, word));
		}
	}
	flush_icache_range((unsigned long)dst, (unsigned long)(dst + SZ_2K));
}

void install_unless_csv2(void (*fn)(void), const char *tmpl_start, const char *tmpl_end)
{
	// CSV2: branch targets of other contexts cannot steer this CPU.
	if ((read_sysreg(id_aa64pfr0_el1) >> ID_AA64PFR0_CSV2_SHIFT) & 0xf)
		return;
	arm64_install_bp_hardening(smp_processor_id(), fn, tmpl_start, tmpl_end);
}

void call_smc_arch_workaround_1(void)
{
	struct arm_smccc_res res;
	__arm_smccc_smc(ARM_SMCCC_ARCH_WORKAROUND_1, 0, 0, 0, 0, 0, 0, 0, &res, nullptr);
}

void call_hvc_arch_workaround_1(void)
{
	struct arm_smccc_res res;
	__arm_smccc_hvc(ARM_SMCCC_ARCH_WORKAROUND_1, 0, 0, 0, 0, 0, 0, 0, &res, nullptr);
}

int enable_smccc_arch_workaround_1(const struct arm64_capability *entry)
{
	if (!entry->match(entry, CAP_SCOPE_CPU))
		return 0;
	if (psci_ops.smccc_version == SMCCC_VERSION_1_0)
		return 0;
	if (arm64_smccc_call(ARM_SMCCC_ARCH_FEATURES_FUNC_ID, ARM_SMCCC_ARCH_WORKAROUND_1) != 0)
		return 0;

	switch (psci_ops.conduit) {
	case PSCI_CONDUIT_HVC:
		install_unless_csv2(call_hvc_arch_workaround_1, nullptr, nullptr);
		break;
	case PSCI_CONDUIT_SMC:
		install_unless_csv2(call_smc_arch_workaround_1, arm64_smccc_wa1_smc_start,
		                    arm64_smccc_wa1_smc_end);
		break;
	default:
		break;
	}
	return 0;
}

void qcom_link_stack_sanitization(void)
{
	// Sixteen calls of the next instruction fill the return stack with
	// harmless entries; x30 is kept.
	u64 saved;
	__asm__ __volatile__("mov %0, x30\n"
	                     ".rept 16\n"
	                     "bl . + 4\n"
	                     ".endr\n"
	                     "mov x30, %0\n"
	                     : "=&r"(saved));
}

int qcom_enable_link_stack_sanitization(const struct arm64_capability *entry)
{
	if (!entry->match(entry, CAP_SCOPE_CPU))
		return 0;
	install_unless_csv2(qcom_link_stack_sanitization, arm64_qcom_link_stack_start,
	                    arm64_qcom_link_stack_end);
	return 0;
}

} // namespace

#define MIDR_RANGE(num_, desc_, model_, min_, max_, enable_)                                      \
	{.description = desc_, .number = num_, .scope = CAP_SCOPE_CPU, .match = is_affected_midr_range, \
	 .enable = enable_, .model = model_, .midr_min = min_, .midr_max = max_}
#define MIDR_ALL(num_, desc_, model_, enable_)                                                   \
	MIDR_RANGE(num_, desc_, model_, MIDR_ALL_VERSIONS_MIN, MIDR_ALL_VERSIONS_MAX, enable_)
#define VR(v, r) MIDR_CPU_VAR_REV(v, r)

extern "C" const struct arm64_capability arm64_errata[] = {
	MIDR_RANGE(ARM64_WORKAROUND_CACHE_MAINT_TRAP, "ARM errata 826319, 827319, 824069",
	           MIDR_CORTEX_A53, VR(0, 0), VR(0, 2), cpu_enable_cache_maint_trap),
	MIDR_RANGE(ARM64_WORKAROUND_CACHE_MAINT_TRAP, "ARM errata 819472", MIDR_CORTEX_A53,
	           VR(0, 0), VR(0, 1), cpu_enable_cache_maint_trap),
	MIDR_RANGE(ARM64_WORKAROUND_832075, "ARM erratum 832075", MIDR_CORTEX_A57, VR(0, 0),
	           VR(1, 2), nullptr),
	MIDR_RANGE(ARM64_WORKAROUND_834220, "ARM erratum 834220", MIDR_CORTEX_A57, VR(0, 0),
	           VR(1, 2), nullptr),
	MIDR_RANGE(ARM64_WORKAROUND_CAVIUM_23154, "Cavium erratum 23154", MIDR_THUNDERX, VR(0, 0),
	           VR(0, 1), nullptr),
	MIDR_RANGE(ARM64_WORKAROUND_CAVIUM_27456, "Cavium erratum 27456", MIDR_THUNDERX, VR(0, 0),
	           VR(1, 1), nullptr),
	MIDR_RANGE(ARM64_WORKAROUND_CAVIUM_27456, "Cavium erratum 27456", MIDR_THUNDERX_81XX,
	           VR(0, 0), VR(0, 0), nullptr),
	MIDR_RANGE(ARM64_WORKAROUND_CAVIUM_30115, "Cavium erratum 30115", MIDR_THUNDERX, VR(0, 0),
	           VR(1, 2), nullptr),
	MIDR_RANGE(ARM64_WORKAROUND_CAVIUM_30115, "Cavium erratum 30115", MIDR_THUNDERX_81XX,
	           VR(0, 0), VR(0, 2), nullptr),
	MIDR_RANGE(ARM64_WORKAROUND_CAVIUM_30115, "Cavium erratum 30115", MIDR_THUNDERX_83XX,
	           VR(0, 0), VR(0, 0), nullptr),
	{.description = "Mismatched cache line size", .number = ARM64_WORKAROUND_CACHE_LINE_MISMATCH,
	 .scope = CAP_SCOPE_CPU, .match = has_mismatched_cache_line_size,
	 .enable = cpu_enable_trap_ctr_access},
	MIDR_RANGE(ARM64_WORKAROUND_FALKOR_1003, "Qualcomm Technologies Falkor erratum 1003",
	           MIDR_QCOM_FALKOR_V1, VR(0, 0), VR(0, 0), nullptr),
	MIDR_RANGE(ARM64_WORKAROUND_FALKOR_1009, "Qualcomm Technologies Falkor erratum 1009",
	           MIDR_QCOM_FALKOR_V1, VR(0, 0), VR(0, 0), nullptr),
	MIDR_ALL(ARM64_WORKAROUND_858921, "ARM erratum 858921", MIDR_CORTEX_A73, nullptr),
	MIDR_ALL(ARM64_WORKAROUND_BP_HARDENING, nullptr, MIDR_CORTEX_A57,
	         enable_smccc_arch_workaround_1),
	MIDR_ALL(ARM64_WORKAROUND_BP_HARDENING, nullptr, MIDR_CORTEX_A72,
	         enable_smccc_arch_workaround_1),
	MIDR_ALL(ARM64_WORKAROUND_BP_HARDENING, nullptr, MIDR_CORTEX_A73,
	         enable_smccc_arch_workaround_1),
	MIDR_ALL(ARM64_WORKAROUND_BP_HARDENING, nullptr, MIDR_CORTEX_A75,
	         enable_smccc_arch_workaround_1),
	MIDR_ALL(ARM64_WORKAROUND_BP_HARDENING, nullptr, MIDR_QCOM_FALKOR_V1,
	         qcom_enable_link_stack_sanitization),
	MIDR_ALL(ARM64_WORKAROUND_BP_POST_GUEST_EXIT, nullptr, MIDR_QCOM_FALKOR_V1, nullptr),
	MIDR_ALL(ARM64_WORKAROUND_BP_HARDENING, nullptr, MIDR_QCOM_FALKOR,
	         qcom_enable_link_stack_sanitization),
	MIDR_ALL(ARM64_WORKAROUND_BP_POST_GUEST_EXIT, nullptr, MIDR_QCOM_FALKOR, nullptr),
	MIDR_ALL(ARM64_WORKAROUND_BP_HARDENING, nullptr, MIDR_BRCM_VULCAN,
	         enable_smccc_arch_workaround_1),
	MIDR_ALL(ARM64_WORKAROUND_BP_HARDENING, nullptr, MIDR_CAVIUM_THUNDERX2,
	         enable_smccc_arch_workaround_1),
	MIDR_ALL(ARM64_WORKAROUND_EL2_VECTOR_HARDENING, "Cortex-A57 EL2 vector hardening",
	         MIDR_CORTEX_A57, nullptr),
	MIDR_ALL(ARM64_WORKAROUND_EL2_VECTOR_HARDENING, "Cortex-A72 EL2 vector hardening",
	         MIDR_CORTEX_A72, nullptr),
	{.description = "Speculative Store Bypass Disable", .number = ARM64_WORKAROUND_SSBD,
	 .scope = CAP_SCOPE_CPU, .match = arm64_has_ssbd_mitigation, .enable = nullptr},
	{},
};

#undef VR
#undef MIDR_ALL
#undef MIDR_RANGE

extern "C" {

// The firmware's answer to an SMC calling-convention function with one
// argument, through the PSCI conduit; -1 (not supported) without one.
int arm64_smccc_call(u32 function, unsigned long arg)
{
	struct arm_smccc_res res = {};
	switch (psci_ops.conduit) {
	case PSCI_CONDUIT_HVC:
		__arm_smccc_hvc(function, arg, 0, 0, 0, 0, 0, 0, &res, nullptr);
		break;
	case PSCI_CONDUIT_SMC:
		__arm_smccc_smc(function, arg, 0, 0, 0, 0, 0, 0, &res, nullptr);
		break;
	default:
		return -1;
	}
	return (int)res.a0;
}

// Records `fn` as the CPU's hardening function, with the hypervisor vector
// slot of any CPU that already uses the same function, or a new slot
// holding the template.
int arm64_install_bp_hardening(unsigned int cpu, void (*fn)(void), const char *tmpl_start,
                               const char *tmpl_end)
{
	int slot = -1;
	unsigned int other;

	raw_spin_lock(&bp_slot_lock);
	for_each_possible_cpu(other) {
		if (per_cpu(arm64_bp_hardening_data, other).fn == fn) {
			slot = per_cpu(arm64_bp_hardening_data, other).hyp_vectors_slot;
			break;
		}
	}
	if (slot == -1) {
		slot = __atomic_add_fetch(&last_slot, 1, __ATOMIC_SEQ_CST);
		BUG_ON(slot >= ARM64_BP_HARDEN_SLOTS);
		if (tmpl_start)
			copy_template_to_slot(slot, tmpl_start, tmpl_end);
	}
	per_cpu(arm64_bp_hardening_data, cpu).hyp_vectors_slot = slot;
	WRITE_ONCE(per_cpu(arm64_bp_hardening_data, cpu).fn, fn);
	raw_spin_unlock(&bp_slot_lock);
	return slot;
}

void arm64_errata_detect_local(void)
{
	arm64_detect_caps(arm64_errata, "enabling workaround for");
}

bool arm64_errata_verify_local(void)
{
	for (const struct arm64_capability *cap = arm64_errata; cap->match; cap++) {
		if (cpus_have_cap(cap->number)) {
			if (cap->enable)
				cap->enable(cap);
			continue;
		}
		if (cap->match(cap, CAP_SCOPE_CPU)) {
			printk(KERN_CRIT "CPU%d: Requires work around for %s, not detected at boot time\n",
			       (int)smp_processor_id(), cap->description ? cap->description : "an erratum");
			return false;
		}
	}
	return true;
}

void arm64_enable_errata(void)
{
	arm64_enable_caps(arm64_errata);
}

// The CPU vulnerability reports of the CPU devices.
int arm64_show_meltdown(char *buf)
{
	u32 model = read_cpuid_id() & MIDR_CPU_MODEL_MASK;
	if (model == MIDR_BRCM_VULCAN || model == MIDR_CAVIUM_THUNDERX2)
		return sprintf(buf, "Not affected\n");
	if (cpus_have_const_cap(ARM64_HAS_KPTI))
		return sprintf(buf, "Mitigation: PTI\n");
	return sprintf(buf, "Vulnerable\n");
}

int arm64_show_spectre_v1(char *buf)
{
	return sprintf(buf, "Mitigation: __user pointer sanitization\n");
}

int arm64_show_spectre_v2(char *buf)
{
	if (!cpus_have_const_cap(ARM64_WORKAROUND_BP_HARDENING))
		return sprintf(buf, "Vulnerable\n");
	return sprintf(buf, "BP hardening: %s\n",
	               cpus_have_const_cap(ARM64_WORKAROUND_BP_POST_GUEST_EXIT)
	                       ? "link stack and post guest exit sanitation"
	                       : "SMCC workaround");
}

}
