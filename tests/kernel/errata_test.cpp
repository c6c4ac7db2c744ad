// CPU errata and speculation mitigations: which model and revision each
// table entry matches, the "ssbd" option and the firmware's answer on the
// test machine, the vulnerability reports, and the sharing of hypervisor
// vector slots by CPUs with the same hardening sequence.
#include "ktest.h"
#include <zorva/init.h>
#include <zorva/string.h>
#include <zorva/psci.h>
#include <zorva/cpumask.h>
#include <zorva/percpu.h>
#include <asm/cpufeature.h>
#include <asm/cputype.h>
#include <asm/mitigations.h>
#include <asm/sysreg.h>

namespace {

// The capability numbers whose model-range entries match a MIDR value.
u64 errata_matching(u32 midr)
{
	u64 found = 0;
	for (const struct arm64_capability *e = arm64_errata; e->match; e++)
		if (e->model && is_midr_in_range(midr, e->model, e->midr_min, e->midr_max))
			found |= 1ULL << e->number;
	return found;
}

constexpr u32 rev(u32 model, u32 variant, u32 revision)
{
	return model | MIDR_CPU_VAR_REV(variant, revision);
}

void entries_match_models_and_revisions(struct ktest *t)
{
	const struct {
		u32 midr;
		unsigned cap;
		bool matches;
	} cases[] = {
		{rev(MIDR_CORTEX_A53, 0, 2), ARM64_WORKAROUND_CACHE_MAINT_TRAP, true},
		{rev(MIDR_CORTEX_A53, 0, 3), ARM64_WORKAROUND_CACHE_MAINT_TRAP, false},
		{rev(MIDR_CORTEX_A57, 1, 2), ARM64_WORKAROUND_832075, true},
		{rev(MIDR_CORTEX_A57, 1, 3), ARM64_WORKAROUND_832075, false},
		{rev(MIDR_THUNDERX_81XX, 0, 1), ARM64_WORKAROUND_CAVIUM_30115, true},
		{rev(MIDR_THUNDERX_81XX, 0, 1), ARM64_WORKAROUND_CAVIUM_27456, false},
		{rev(MIDR_THUNDERX_81XX, 0, 0), ARM64_WORKAROUND_CAVIUM_27456, true},
		{rev(MIDR_THUNDERX_83XX, 0, 1), ARM64_WORKAROUND_CAVIUM_30115, false},
		{rev(MIDR_CORTEX_A72, 15, 15), ARM64_WORKAROUND_BP_HARDENING, true},
		{rev(MIDR_CORTEX_A72, 0, 3), ARM64_WORKAROUND_EL2_VECTOR_HARDENING, true},
		{rev(MIDR_CORTEX_A73, 0, 0), ARM64_WORKAROUND_858921, true},
		{rev(MIDR_QCOM_FALKOR, 0, 0), ARM64_WORKAROUND_BP_POST_GUEST_EXIT, true},
		{rev(MIDR_QCOM_FALKOR_V1, 0, 1), ARM64_WORKAROUND_FALKOR_1003, false},
		{rev(MIDR_CAVIUM_THUNDERX2, 0, 0), ARM64_WORKAROUND_BP_HARDENING, true},
		{rev(MIDR_CORTEX_A75, 0, 0), ARM64_WORKAROUND_EL2_VECTOR_HARDENING, false},
	};
	for (const auto &c : cases) {
		bool got = errata_matching(c.midr) & (1ULL << c.cap);
		if (got != c.matches)
			ktest_fail(t, __FILE__, __LINE__, "MIDR %08x, capability %u: %d", c.midr, c.cap, got);
	}
}

// This CPU's errata were detected on it at boot.
void boot_cpu_errata_detected(struct ktest *t)
{
	u64 want = errata_matching(read_cpuid_id());
	for (unsigned cap = 0; cap < ARM64_CAP_COUNT; cap++)
		if (want & (1ULL << cap))
			KT_EXPECT(t, cpus_have_cap(cap));
}

void ssbd_option(struct ktest *t)
{
	int saved = arm64_ssb_mitigation_state;
	const struct {
		const char *line;
		int state;
	} cases[] = {
		{"ssbd=force-on", ARM64_SSBD_FORCE_ENABLE},
		{"ssbd=force-off", ARM64_SSBD_FORCE_DISABLE},
		{"ssbd=kernel", ARM64_SSBD_KERNEL},
		{"ssbd=sometimes", ARM64_SSBD_KERNEL},	// refused: unchanged
		{"ssbd", ARM64_SSBD_KERNEL},
	};
	for (const auto &c : cases) {
		char line[32];
		strscpy(line, c.line, sizeof(line));
		parse_early_options_in(line);
		if (arm64_ssb_mitigation_state != c.state)
			ktest_fail(t, __FILE__, __LINE__, "%s: state %d", c.line,
			           arm64_ssb_mitigation_state);
	}
	arm64_ssb_mitigation_state = saved;
}

// QEMU's firmware speaks SMC calling convention 1.0: it cannot be asked,
// so the state is unknown and no CPU toggles the mitigation.
void ssbd_on_this_firmware(struct ktest *t)
{
	if (psci_ops.smccc_version != SMCCC_VERSION_1_0)
		return;
	KT_EXPECT_EQ(t, arm64_ssb_mitigation_state, ARM64_SSBD_UNKNOWN);
	KT_EXPECT(t, !cpus_have_cap(ARM64_WORKAROUND_SSBD));
	unsigned int cpu;
	for_each_possible_cpu(cpu)
		KT_EXPECT_EQ(t, per_cpu(arm64_ssbd_toggle_needed, cpu), 0);
}

void vulnerability_reports(struct ktest *t)
{
	char buf[128];
	KT_EXPECT_EQ(t, arm64_show_spectre_v1(buf), (int)strlen(buf));
	KT_EXPECT_STREQ(t, buf, "Mitigation: __user pointer sanitization\n");

	arm64_show_meltdown(buf);
	KT_EXPECT_STREQ(t, buf, cpus_have_cap(ARM64_HAS_KPTI) ? "Mitigation: PTI\n" : "Vulnerable\n");

	arm64_show_spectre_v2(buf);
	if (!cpus_have_cap(ARM64_WORKAROUND_BP_HARDENING))
		KT_EXPECT_STREQ(t, buf, "Vulnerable\n");
	else if (cpus_have_cap(ARM64_WORKAROUND_BP_POST_GUEST_EXIT))
		KT_EXPECT_STREQ(t, buf, "BP hardening: link stack and post guest exit sanitation\n");
	else
		KT_EXPECT_STREQ(t, buf, "BP hardening: SMCC workaround\n");
}

void hardening_a(void) {}
void hardening_b(void) {}

// Two CPU types with different sequences take two slots; a third CPU of
// the first type shares the first slot, and the template is in each of
// its 16 entries.
void hardening_slots_are_shared(struct ktest *t)
{
	if (num_possible_cpus() < 3)
		return;
	struct arm64_bp_hardening_data saved[3];
	for (unsigned int cpu = 0; cpu < 3; cpu++) {
		saved[cpu] = per_cpu(arm64_bp_hardening_data, cpu);
		if (saved[cpu].fn) {
			ktest_fail(t, __FILE__, __LINE__, "CPU%u is hardened already", cpu);
			return;
		}
	}

	int a = arm64_install_bp_hardening(0, hardening_a, arm64_smccc_wa1_smc_start,
	                                   arm64_smccc_wa1_smc_end);
	int b = arm64_install_bp_hardening(1, hardening_b, arm64_qcom_link_stack_start,
	                                   arm64_qcom_link_stack_end);
	int a2 = arm64_install_bp_hardening(2, hardening_a, arm64_smccc_wa1_smc_start,
	                                    arm64_smccc_wa1_smc_end);
	KT_EXPECT(t, a != b);
	KT_EXPECT_EQ(t, a2, a);
	KT_EXPECT(t, per_cpu(arm64_bp_hardening_data, 2).fn == hardening_a);

	size_t len = (size_t)(arm64_smccc_wa1_smc_end - arm64_smccc_wa1_smc_start);
	for (int entry = 0; entry < 16; entry++)
		KT_EXPECT_MEMEQ(t, arm64_bp_harden_hyp_vecs_start + a * SZ_2K + entry * 0x80,
		                arm64_smccc_wa1_smc_start, len);

	for (unsigned int cpu = 0; cpu < 3; cpu++)
		per_cpu(arm64_bp_hardening_data, cpu) = saved[cpu];
}

} // namespace

KTEST_SUITE(errata, "errata",
	KTEST_CASE(entries_match_models_and_revisions),
	KTEST_CASE(boot_cpu_errata_detected),
	KTEST_CASE(ssbd_option),
	KTEST_CASE(ssbd_on_this_firmware),
	KTEST_CASE(vulnerability_reports),
	KTEST_CASE(hardening_slots_are_shared));
