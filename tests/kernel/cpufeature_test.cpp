// CPU identification registers and capabilities: what this CPU model yields
// (the suite runs on cortex-a57, cortex-a72 and max), the sanitisation rules
// by field type, the folding of a CPU that differs from the boot CPU, the
// capability detection and checks, and user-space MRS emulation.
#include "ktest.h"
#include "log_capture.h"
#include <zorva/init.h>
#include <zorva/taint.h>
#include <zorva/errno.h>
#include <asm/cpufeature.h>
#include <asm/cpu.h>
#include <asm/cputype.h>
#include <asm/hwcap.h>
#include <asm/ptrace.h>
#include <asm/sysreg.h>


namespace {

constexpr u32 kAllIdRegs[] = {
	SYS_ID_PFR0_EL1, SYS_ID_PFR1_EL1, SYS_ID_DFR0_EL1, SYS_ID_MMFR0_EL1, SYS_ID_MMFR1_EL1,
	SYS_ID_MMFR2_EL1, SYS_ID_MMFR3_EL1, SYS_ID_ISAR0_EL1, SYS_ID_ISAR1_EL1, SYS_ID_ISAR2_EL1,
	SYS_ID_ISAR3_EL1, SYS_ID_ISAR4_EL1, SYS_ID_ISAR5_EL1, SYS_ID_MMFR4_EL1, SYS_MVFR0_EL1,
	SYS_MVFR1_EL1, SYS_MVFR2_EL1, SYS_ID_AA64PFR0_EL1, SYS_ID_AA64PFR1_EL1, SYS_ID_AA64DFR0_EL1,
	SYS_ID_AA64DFR1_EL1, SYS_ID_AA64ISAR0_EL1, SYS_ID_AA64ISAR1_EL1, SYS_ID_AA64MMFR0_EL1,
	SYS_ID_AA64MMFR1_EL1, SYS_ID_AA64MMFR2_EL1, SYS_CTR_EL0, SYS_DCZID_EL0, SYS_CNTFRQ_EL0,
};

// The feature capabilities (the rest are errata or unused).
constexpr unsigned kFeatureCaps[] = {
	ARM64_HAS_GIC_SYSREG_IF, ARM64_HAS_PRIV_ACCESS_NEVER, ARM64_HAS_LSE_ATOMIC_INSNS,
	ARM64_HAS_SW_PREFETCH_ONLY, ARM64_HAS_USER_ACCESS_OVERRIDE, ARM64_HAS_PAN_WITHOUT_UAO,
	ARM64_HAS_VIRT_HOST_EXT, ARM64_HAS_EL0_AARCH32, ARM64_HAS_KPTI, ARM64_HAS_NO_FP_SIMD,
	ARM64_HAS_RAS_EXT,
};

// Keeps the whole system-wide state and puts it back when the test ends, so
// that a test may inject register values and run the detection freely.
class saved_cpu_state {
public:
	saved_cpu_state()
	{
		for (size_t i = 0; i < ARRAY_SIZE(kAllIdRegs); i++)
			regs_[i] = *arm64_id_reg_find(kAllIdRegs[i]);
		memcpy(hwcaps_, cpu_hwcaps, sizeof(hwcaps_));
		elf_hwcap_ = elf_hwcap;
		taint_ = taint_mask;
		icache_ = arm64_icache_flags;
		kpti_ = arm64_kpti_forced;
	}
	~saved_cpu_state()
	{
		for (size_t i = 0; i < ARRAY_SIZE(kAllIdRegs); i++)
			*arm64_id_reg_find(kAllIdRegs[i]) = regs_[i];
		memcpy(cpu_hwcaps, hwcaps_, sizeof(hwcaps_));
		elf_hwcap = elf_hwcap_;
		taint_mask = taint_;
		arm64_icache_flags = icache_;
		arm64_kpti_forced = kpti_;
		ktest_log::stop();
	}

private:
	struct arm64_id_reg regs_[ARRAY_SIZE(kAllIdRegs)];
	unsigned long hwcaps_[ARRAY_SIZE(cpu_hwcaps)];
	u64 elf_hwcap_;
	unsigned long taint_;
	unsigned long icache_;
	int kpti_;
};

// Until the secondary bring-up makes the set final, the suite does it.
void ensure_caps_final()
{
	if (!arm64_system_caps_final())
		arm64_finalise_cpu_caps();
}

u64 feature_caps_of(const unsigned long *bitmap)
{
	u64 mask = 0;
	for (unsigned num : kFeatureCaps)
		mask |= 1ULL << num;
	return bitmap[0] & mask;
}

template <class... Num> constexpr u64 caps(Num... nums) { return (0ULL | ... | (1ULL << nums)); }

// Makes exactly these capabilities the system's.
template <class... Num> void set_caps(Num... nums)
{
	memset(cpu_hwcaps, 0, sizeof(cpu_hwcaps));
	cpu_hwcaps[0] = caps(nums...);
}

const struct arm64_capability *find_feature(unsigned num)
{
	for (const struct arm64_capability *cap = arm64_features; cap->match; cap++)
		if (cap->number == num)
			return cap;
	return nullptr;
}

// What each CPU model of the test machines has, from its identification
// registers: Cortex-A57 and A72 are Armv8.0 with the cryptographic
// extension and AArch32 at EL0, and leak across privilege levels (no CSV3);
// QEMU's max adds the Armv8.1+ features (LSE, PAN, UAO, RAS, RDM, FP16,
// JSCVT, FCMA, LRCPC, DC CVAP, FHM) and reports CSV3. The test machines
// have a GICv3 and enter at EL1, or for max also at EL2 (VHE).
struct model_expectation {
	const char *name;
	u32 midr;
	u64 caps;
	u64 hwcaps;
};

const model_expectation kModels[] = {
	{"cortex-a57", 0x411fd070,
	 caps(ARM64_HAS_GIC_SYSREG_IF, ARM64_HAS_EL0_AARCH32, ARM64_HAS_KPTI),
	 HWCAP_FP | HWCAP_ASIMD | HWCAP_AES | HWCAP_PMULL | HWCAP_SHA1 | HWCAP_SHA2 | HWCAP_CRC32 |
	     HWCAP_CPUID},
	{"cortex-a72", 0x410fd083,
	 caps(ARM64_HAS_GIC_SYSREG_IF, ARM64_HAS_EL0_AARCH32, ARM64_HAS_KPTI),
	 HWCAP_FP | HWCAP_ASIMD | HWCAP_AES | HWCAP_PMULL | HWCAP_SHA1 | HWCAP_SHA2 | HWCAP_CRC32 |
	     HWCAP_CPUID},
	{"max", 0x000f0510,
	 caps(ARM64_HAS_GIC_SYSREG_IF, ARM64_HAS_PRIV_ACCESS_NEVER, ARM64_HAS_LSE_ATOMIC_INSNS,
	      ARM64_HAS_USER_ACCESS_OVERRIDE, ARM64_HAS_EL0_AARCH32, ARM64_HAS_RAS_EXT),
	 HWCAP_FP | HWCAP_ASIMD | HWCAP_AES | HWCAP_PMULL | HWCAP_SHA1 | HWCAP_SHA2 | HWCAP_CRC32 |
	     HWCAP_ATOMICS | HWCAP_FPHP | HWCAP_ASIMDHP | HWCAP_CPUID | HWCAP_ASIMDRDM | HWCAP_JSCVT |
	     HWCAP_FCMA | HWCAP_LRCPC | HWCAP_DCPOP | HWCAP_ASIMDFHM},
};

const model_expectation *this_model()
{
	for (const auto &m : kModels)
		if (m.midr == read_cpuid_id())
			return &m;
	return nullptr;
}

} // namespace

static void capabilities_of_this_cpu_model(struct ktest *t)
{
	const model_expectation *model = this_model();
	if (!model) {
		ktest_fail(t, __FILE__, __LINE__, "no expectations for MIDR %08x", read_cpuid_id());
		return;
	}
	printk(KERN_INFO "ktest: CPU model %s\n", model->name);
	ensure_caps_final();

	KT_EXPECT_EQ(t, arm64_boot_cpu_data.reg_midr, model->midr);
	// A machine with virtualisation on leaves VHE-capable CPUs at EL2.
	bool vhe = read_sysreg(CurrentEL) == CURRENTEL_EL2;
	KT_EXPECT_EQ(t, feature_caps_of(cpu_hwcaps),
	             model->caps | (vhe ? caps(ARM64_HAS_VIRT_HOST_EXT) : 0));
	// The event-stream bit belongs to the timer.
	KT_EXPECT_EQ(t, elf_hwcap & ~HWCAP_EVTSTRM, model->hwcaps);
	// Every model's level-1 instruction cache is PIPT.
	KT_EXPECT_EQ(t, arm64_icache_flags, 0);
	// A register without described fields reads 0 system-wide whatever the
	// CPU has there (max implements fields of ID_AA64PFR1).
	KT_EXPECT_EQ(t, cpufeature_sanitised_reg_value(SYS_ID_AA64PFR1_EL1), 0);

	// Once final, the fast test answers as the bitmap does.
	KT_EXPECT(t, arm64_const_caps_ready);
	for (unsigned num = 0; num < ARM64_CAP_COUNT + 4; num++)
		KT_EXPECT_EQ(t, cpus_have_const_cap(num), cpus_have_cap(num));
	KT_EXPECT(t, !cpus_have_cap(ARM64_CAP_COUNT));

	// On a single CPU the running CPU has exactly the system's capabilities.
	for (unsigned num = 0; num <= ARM64_CAP_COUNT; num++)
		KT_EXPECT_EQ(t, arm64_this_cpu_has_capability(num), cpus_have_cap(num));
}

namespace {

struct sanitise_case {
	const char *what;
	u32 reg;
	u64 boot, other;
	u64 sanitised;
	int strict;
};

constexpr u64 kPfr0 = 0x0000000001000022;   // GIC 1, EL1 and EL0 AArch64+AArch32

const sanitise_case kSanitiseCases[] = {
	{"equal values", SYS_CTR_EL0, 0x8444c004, 0x8444c004, 0x8444c004, 0},
	{"CWG higher-safe, other larger", SYS_CTR_EL0, 0x8444c004, 0x8544c004, 0x8544c004, 1},
	{"CWG higher-safe, other smaller", SYS_CTR_EL0, 0x8444c004, 0x8344c004, 0x8444c004, 1},
	{"DminLine lower-safe", SYS_CTR_EL0, 0x8444c004, 0x8443c004, 0x8443c004, 1},
	{"L1Ip exact, not strict", SYS_CTR_EL0, 0x8444c004, 0x84440004, 0x84448004, 0},
	{"bit outside every field", SYS_CTR_EL0, 0x8444c004, 0x9444c004, 0x8444c004, 1},
	{"FP signed lower-safe: 0xf is -1", SYS_ID_AA64PFR0_EL1, kPfr0, kPfr0 | 0xf0000,
	 kPfr0 | 0xf0000, 1},
	{"AdvSIMD signed lower-safe", SYS_ID_AA64PFR0_EL1, kPfr0 | 0x100000, kPfr0, kPfr0, 1},
	{"EL3 exact, not strict", SYS_ID_AA64PFR0_EL1, kPfr0 | 0x2000, kPfr0 | 0x1000, kPfr0, 0},
	{"CSV2 and CSV3 lower-safe, not strict", SYS_ID_AA64PFR0_EL1, kPfr0 | 0x1200000000000000,
	 kPfr0 | 0x0100000000000000, kPfr0 | 0x0100000000000000, 0},
	{"EL0 exact, strict", SYS_ID_AA64PFR0_EL1, kPfr0, (kPfr0 & ~0xfULL) | 0x1,
	 (kPfr0 & ~0xfULL) | 0x1, 1},
	{"TGran4 signed exact", SYS_ID_AA64MMFR0_EL1, 0x1124, 0xf0001124, 0xf0001124, 1},
	{"PARange lower-safe, not strict", SYS_ID_AA64MMFR0_EL1, 0x1125, 0x1122, 0x1122, 0},
	{"DZP one-bit lower-safe", SYS_DCZID_EL0, 0x14, 0x4, 0x4, 1},
	{"counter frequency exact, not strict", SYS_CNTFRQ_EL0, 62500000, 100000000, 0, 0},
	{"AArch32 generic field lower-safe", SYS_ID_ISAR0_EL1, 0x02101110, 0x02101010, 0x02101010, 1},
};

} // namespace

static void sanitise_by_field_type(struct ktest *t)
{
	for (const auto &c : kSanitiseCases) {
		saved_cpu_state saved;
		arm64_id_reg_init(c.reg, c.boot);
		ktest_log::start();
		int strict = arm64_id_reg_update(c.reg, 1, c.other, c.boot);
		ktest_log::stop();
		if (cpufeature_sanitised_reg_value(c.reg) != c.sanitised || strict != c.strict ||
		    ktest_log::contains("SANITY CHECK") != (c.strict != 0))
			ktest_fail(t, __FILE__, __LINE__, "%s: sanitised %#llx strict %d, want %#llx %d",
			           c.what, cpufeature_sanitised_reg_value(c.reg), strict, c.sanitised,
			           c.strict);
	}

	saved_cpu_state saved;
	arm64_id_reg_init(SYS_CTR_EL0, 0x8444c004);
	ktest_log::start();
	arm64_id_reg_update(SYS_CTR_EL0, 3, 0x8544c004, 0x8444c004);
	KT_EXPECT(t, ktest_log::contains("CPU features: SANITY CHECK: Unexpected variation in "
	                                 "SYS_CTR_EL0. Boot CPU: 0x0000008444c004, CPU3: "
	                                 "0x0000008544c004\n"));
}

static void hidden_fields_and_masks(struct ktest *t)
{
	saved_cpu_state saved;
	// CSV3 1, RAS 1, GIC 1, AdvSIMD 0xf, FP 1, EL1 2, EL0 2.
	arm64_id_reg_init(SYS_ID_AA64PFR0_EL1, 0x1000000011f10022);
	struct arm64_id_reg *pfr0 = arm64_id_reg_find(SYS_ID_AA64PFR0_EL1);
	KT_EXPECT_EQ(t, pfr0->user_mask, 0xff0000);
	KT_EXPECT_EQ(t, pfr0->user_fixed, 0x11);
	// CSV3, CSV2 and EL3 are the non-strict fields.
	KT_EXPECT_EQ(t, pfr0->strict_mask, 0x00ffffffffff0fffULL);
	KT_EXPECT_EQ(t, pfr0->sanitised, 0x1000000011f10022);

	arm64_id_reg_init(SYS_ID_AA64ISAR0_EL1, 0x0001000f00021120);
	// The SHA3 field (bits 35:32) is not described: dropped.
	KT_EXPECT_EQ(t, cpufeature_sanitised_reg_value(SYS_ID_AA64ISAR0_EL1), 0x0001000000021120);
	KT_EXPECT_EQ(t, arm64_id_reg_find(SYS_ID_AA64ISAR0_EL1)->user_fixed, 0);

	KT_EXPECT(t, arm64_id_reg_find(sys_reg(3, 0, 0, 4, 2)) == nullptr);   // unallocated
	KT_EXPECT(t, arm64_id_reg_find(SYS_MIDR_EL1) == nullptr);
	KT_EXPECT_STREQ(t, arm64_id_reg_find(SYS_CNTFRQ_EL0)->name, "SYS_CNTFRQ_EL0");
}

static void fold_a_conflicting_cpu(struct ktest *t)
{
	saved_cpu_state saved;
	struct arm64_cpuinfo_record boot = arm64_boot_cpu_data;
	boot.reg_id_aa64pfr0 = kPfr0;
	boot.reg_id_aa64isar0 = 0x11120;   // AES with PMULL, SHA1, SHA2, CRC32
	boot.reg_id_isar5 = 0x11121;
	arm64_sanitised_regs_init(&boot);
	taint_mask = 0;

	// Differs only in fields that are not strict: no report, no taint.
	struct arm64_cpuinfo_record calm = boot;
	calm.reg_id_aa64pfr0 |= 0x1000000000001000ULL;   // CSV3 and EL3
	calm.reg_ctr = (boot.reg_ctr & ~0xc000U) | 0x8000;   // L1Ip VIPT
	ktest_log::start();
	arm64_fold_cpu_features(1, &calm, &boot);
	ktest_log::stop();
	KT_EXPECT(t, !ktest_log::contains("CPU features:"));
	KT_EXPECT(t, !test_taint(TAINT_CPU_OUT_OF_SPEC));
	KT_EXPECT_EQ(t, (cpufeature_sanitised_reg_value(SYS_CTR_EL0) >> 14) & 3, 2);

	// No AES, and a different AArch32 ISAR5: both reported, the kernel tainted.
	struct arm64_cpuinfo_record odd = boot;
	odd.reg_id_aa64isar0 = 0x11100;
	odd.reg_id_isar5 = 0x10021;
	ktest_log::start();
	arm64_fold_cpu_features(2, &odd, &boot);
	ktest_log::stop();
	KT_EXPECT(t, ktest_log::contains("CPU features: SANITY CHECK: Unexpected variation in "
	                                 "SYS_ID_AA64ISAR0_EL1. Boot CPU: 0x00000000011120, CPU2: "
	                                 "0x00000000011100\n"));
	KT_EXPECT(t, ktest_log::contains("Unexpected variation in SYS_ID_ISAR5_EL1."));
	KT_EXPECT_EQ(t, ktest_log::count("SANITY CHECK"), 2);
	KT_EXPECT(t, ktest_log::contains("CPU features: Unsupported CPU feature variation detected.\n"));
	KT_EXPECT(t, test_taint(TAINT_CPU_OUT_OF_SPEC));
	KT_EXPECT_EQ(t, cpufeature_sanitised_reg_value(SYS_ID_AA64ISAR0_EL1), 0x11100);
	// ISAR5 fields are exact with safe value 0: the two that differ become 0.
	KT_EXPECT_EQ(t, cpufeature_sanitised_reg_value(SYS_ID_ISAR5_EL1), 0x10021);

	// The system's hardware capabilities follow the sanitised view.
	elf_hwcap = 0;
	arm64_setup_elf_hwcaps(arm64_elf_hwcaps);
	KT_EXPECT_EQ(t, elf_hwcap & (HWCAP_AES | HWCAP_PMULL), 0);
	KT_EXPECT_EQ(t, elf_hwcap & (HWCAP_SHA1 | HWCAP_SHA2 | HWCAP_CRC32),
	             HWCAP_SHA1 | HWCAP_SHA2 | HWCAP_CRC32);

	// A CPU whose EL0 has no AArch32: its AArch32 registers are not folded.
	struct arm64_cpuinfo_record a64 = boot;
	a64.reg_id_aa64pfr0 = (kPfr0 & ~0xfULL) | 0x1;
	a64.reg_id_isar0 = 0x12345;
	ktest_log::start();
	arm64_fold_cpu_features(3, &a64, &boot);
	ktest_log::stop();
	KT_EXPECT(t, ktest_log::contains("Unexpected variation in SYS_ID_AA64PFR0_EL1."));
	KT_EXPECT(t, !ktest_log::contains("SYS_ID_ISAR0_EL1"));
	// The report of the variation is made once.
	KT_EXPECT(t, !ktest_log::contains("Unsupported CPU feature variation"));
	KT_EXPECT_EQ(t, cpufeature_sanitised_reg_value(SYS_ID_AA64PFR0_EL1) & 0xf, 1);
	const struct arm64_capability *el0_32 = find_feature(ARM64_HAS_EL0_AARCH32);
	KT_EXPECT(t, el0_32 && !el0_32->match(el0_32, CAP_SCOPE_SYSTEM));
}

static void cpu_without_fp(struct ktest *t)
{
	saved_cpu_state saved;
	struct arm64_cpuinfo_record boot = arm64_boot_cpu_data;
	boot.reg_id_aa64pfr0 = kPfr0;
	arm64_sanitised_regs_init(&boot);
	struct arm64_cpuinfo_record nofp = boot;
	nofp.reg_id_aa64pfr0 |= 0xf0000;
	arm64_fold_cpu_features(1, &nofp, &boot);

	set_caps();
	arm64_detect_caps(arm64_features, "detected feature:");
	KT_EXPECT(t, cpus_have_cap(ARM64_HAS_NO_FP_SIMD));
	elf_hwcap = 0;
	arm64_setup_elf_hwcaps(arm64_elf_hwcaps);
	KT_EXPECT_EQ(t, elf_hwcap & (HWCAP_FP | HWCAP_FPHP), 0);
	KT_EXPECT_EQ(t, elf_hwcap & HWCAP_ASIMD, HWCAP_ASIMD);
}

namespace {

bool always(const struct arm64_capability *, int) { return true; }
bool never(const struct arm64_capability *, int) { return false; }

const struct arm64_capability kTestCaps[] = {
	{.description = "ktest bad number", .number = 30, .scope = CAP_SCOPE_SYSTEM, .match = always},
	{.description = "ktest spare", .number = 21, .scope = CAP_SCOPE_SYSTEM, .match = always},
	{.description = "ktest unmatched", .number = 22, .scope = CAP_SCOPE_SYSTEM, .match = never},
	{.description = nullptr, .number = 2, .scope = CAP_SCOPE_SYSTEM, .match = always},
	{},
	{.description = "ktest after the end", .number = 20, .scope = CAP_SCOPE_SYSTEM, .match = always},
};

} // namespace

static void detect_capabilities(struct ktest *t)
{
	saved_cpu_state saved;
	set_caps();
	ktest_log::start();
	arm64_detect_caps(kTestCaps, "ktest found:");
	arm64_detect_caps(kTestCaps, "ktest found:");
	ktest_log::stop();
	KT_EXPECT_EQ(t, ktest_log::count("CPU features: Attempt to set an illegal CPU capability "
	                                 "(30 >= 28)\n"), 2);
	// Reported when first set only.
	KT_EXPECT_EQ(t, ktest_log::count("CPU features: ktest found: ktest spare\n"), 1);
	KT_EXPECT(t, !ktest_log::contains("unmatched"));
	KT_EXPECT_EQ(t, cpu_hwcaps[0], (1UL << 21) | (1UL << 2));

	// Capability 10 follows 4 and 9.
	const struct arm64_capability *pan_not_uao = find_feature(ARM64_HAS_PAN_WITHOUT_UAO);
	KT_EXPECT(t, pan_not_uao != nullptr);
	if (pan_not_uao) {
		set_caps(ARM64_HAS_PRIV_ACCESS_NEVER);
		KT_EXPECT(t, pan_not_uao->match(pan_not_uao, CAP_SCOPE_SYSTEM));
		set_caps(ARM64_HAS_PRIV_ACCESS_NEVER, ARM64_HAS_USER_ACCESS_OVERRIDE);
		KT_EXPECT(t, !pan_not_uao->match(pan_not_uao, CAP_SCOPE_SYSTEM));
	}
}

// The system's erratum workarounds (every capability bit that is not a
// feature).
u64 errata_caps() { return cpu_hwcaps[0] & ~feature_caps_of(cpu_hwcaps); }

static void verify_a_late_cpu(struct ktest *t)
{
	saved_cpu_state saved;
	ensure_caps_final();
	KT_EXPECT(t, arm64_system_caps_final());
	u64 errata = errata_caps();

	// The CPU has what the system has: nothing to report.
	ktest_log::start();
	KT_EXPECT(t, arm64_local_cpu_caps_ok());
	ktest_log::stop();
	KT_EXPECT(t, !ktest_log::contains("missing"));

	// The test machine runs the kernel at EL1: no CPU has VHE.
	if (read_sysreg(CurrentEL) != CURRENTEL_EL2) {
		set_caps(ARM64_HAS_VIRT_HOST_EXT);
		cpu_hwcaps[0] |= errata;
		ktest_log::start();
		KT_EXPECT(t, !arm64_local_cpu_caps_ok());
		ktest_log::stop();
		KT_EXPECT(t, ktest_log::contains("CPU features: CPU0: missing feature: "
		                                 "Virtualization Host Extensions\n"));
	}

	if (!(read_sysreg(id_aa64isar0_el1) & (0xfULL << ID_AA64ISAR0_ATOMICS_SHIFT))) {
		set_caps();
		cpu_hwcaps[0] |= errata;
		elf_hwcap = HWCAP_CPUID | HWCAP_FP | HWCAP_ASIMD | HWCAP_ATOMICS;
		ktest_log::start();
		KT_EXPECT(t, !arm64_local_cpu_caps_ok());
		ktest_log::stop();
		KT_EXPECT(t, ktest_log::contains("CPU features: CPU0: missing HWCAP: HWCAP_ATOMICS\n"));
		KT_EXPECT_EQ(t, ktest_log::count("missing"), 1);
	}

	// A workaround this CPU needs but the system did not detect: refused,
	// with the erratum's name (or "an erratum" for an unnamed one).
	if (errata) {
		set_caps();
		elf_hwcap = 0;
		ktest_log::start();
		KT_EXPECT(t, !arm64_local_cpu_caps_ok());
		ktest_log::stop();
		KT_EXPECT(t, ktest_log::contains("CPU0: Requires work around for "));
		KT_EXPECT(t, ktest_log::contains(", not detected at boot time\n"));
	}
}

static void kpti_decision(struct ktest *t)
{
	saved_cpu_state saved;
	const struct arm64_capability *kpti = find_feature(ARM64_HAS_KPTI);
	if (!kpti) {
		ktest_fail(t, __FILE__, __LINE__, "no KPTI capability");
		return;
	}
	bool leaks = ((cpufeature_sanitised_reg_value(SYS_ID_AA64PFR0_EL1) >> 60) & 0xf) == 0;

	arm64_kpti_forced = 0;
	set_caps();
	KT_EXPECT_EQ(t, kpti->match(kpti, CAP_SCOPE_SYSTEM), leaks);

	char off[] = "kpti=off";
	ktest_log::start();
	parse_early_options_in(off);
	KT_EXPECT(t, !kpti->match(kpti, CAP_SCOPE_SYSTEM));
	ktest_log::stop();
	KT_EXPECT(t, ktest_log::contains("CPU features: kernel page table isolation forced OFF by "
	                                 "command line option\n"));

	// An unparsable value leaves the setting alone.
	char bad[] = "kpti=maybe";
	parse_early_options_in(bad);
	KT_EXPECT_EQ(t, arm64_kpti_forced, -1);
	char on[] = "kpti=1";
	parse_early_options_in(on);
	KT_EXPECT_EQ(t, arm64_kpti_forced, 1);
	KT_EXPECT(t, kpti->match(kpti, CAP_SCOPE_SYSTEM));

	// The Cavium erratum 27456 overrides the option.
	set_caps(ARM64_WORKAROUND_CAVIUM_27456);
	KT_EXPECT(t, !kpti->match(kpti, CAP_SCOPE_SYSTEM));
	KT_EXPECT_EQ(t, arm64_kpti_forced, -1);
}

namespace {

constexpr u32 mrs(u32 sysreg, u32 rt) { return 0xd5200000 | sysreg | rt; }

struct mrs_case {
	const char *what;
	u32 insn;
	int result;
	u64 value;   // read into the target register, when it is not x31
};

} // namespace

static void mrs_emulation(struct ktest *t)
{
	saved_cpu_state saved;
	// CSV3 1, RAS 1, GIC 1, AdvSIMD 0xf, FP 1, EL1 2, EL0 2.
	arm64_id_reg_init(SYS_ID_AA64PFR0_EL1, 0x1000000011f10022);
	arm64_id_reg_init(SYS_ID_AA64ISAR0_EL1, 0x0001000f00021120);
	arm64_id_reg_init(SYS_ID_AA64MMFR1_EL1, 0x00110100);
	arm64_id_reg_init(SYS_ID_AA64DFR0_EL1, 0x10305106);

	const mrs_case cases[] = {
		{"visible FP fields, hidden at safe values", mrs(SYS_ID_AA64PFR0_EL1, 3), 0, 0xf10011},
		{"all visible", mrs(SYS_ID_AA64ISAR0_EL1, 0), 0, 0x0001000000021120},
		{"hidden PAN and VHE", mrs(SYS_ID_AA64MMFR1_EL1, 7), 0, 0},
		{"hidden debug version: its safe value", mrs(SYS_ID_AA64DFR0_EL1, 30), 0, 0x6},
		{"unallocated identification register", mrs(sys_reg(3, 0, 0, 4, 2), 5), 0, 0},
		{"MIDR_EL1", mrs(SYS_MIDR_EL1, 1), 0, read_cpuid_id()},
		{"MPIDR_EL1", mrs(SYS_MPIDR_EL1, 2), 0, 0x80000000},
		{"REVIDR_EL1", mrs(SYS_REVIDR_EL1, 4), 0, 0},
		{"other CRm 0 register", mrs(sys_reg(3, 0, 0, 0, 1), 1), -EINVAL, 0},
		{"AArch32 identification register", mrs(SYS_ID_PFR0_EL1, 1), -EINVAL, 0},
		{"CTR_EL0 (op1 3)", mrs(SYS_CTR_EL0, 1), -EINVAL, 0},
		{"SCTLR_EL1 (CRn 1)", mrs(sys_reg(3, 0, 1, 0, 0), 1), -EINVAL, 0},
		{"MDSCR_EL1 (op0 2)", mrs(sys_reg(2, 0, 0, 2, 2), 1), -EINVAL, 0},
		{"into xzr", mrs(SYS_MPIDR_EL1, 31), 0, 0},
	};
	for (const auto &c : cases) {
		struct pt_regs regs;
		for (unsigned i = 0; i < 31; i++)
			regs.regs[i] = 0x5a5a0000 + i;
		regs.pc = 0x400000;
		int rc = arm64_mrs_emulate(&regs, c.insn);
		unsigned rt = c.insn & 0x1f;
		bool written_ok = true;
		for (unsigned i = 0; i < 31; i++) {
			u64 want = (rc == 0 && i == rt) ? c.value : 0x5a5a0000 + i;
			written_ok &= regs.regs[i] == want;
		}
		u64 want_pc = rc == 0 ? 0x400004 : 0x400000;
		if (rc != c.result || regs.pc != want_pc || !written_ok)
			ktest_fail(t, __FILE__, __LINE__, "%s: result %d pc %#llx x%u %#llx", c.what, rc,
			           regs.pc, rt, rt < 31 ? regs.regs[rt] : 0);
	}
}

static void icache_policy(struct ktest *t)
{
	static const struct {
		u32 l1ip;
		unsigned long flags;
		const char *text;
	} cases[] = {
		{0, 1UL << ICACHE_POLICY_VPIPT, "Detected VPIPT I-cache on CPU5\n"},
		{1, 1UL << ICACHE_POLICY_ALIASING, "Detected RESERVED/UNKNOWN I-cache on CPU5\n"},
		{2, 1UL << ICACHE_POLICY_ALIASING, "Detected VIPT I-cache on CPU5\n"},
		{3, 0, "Detected PIPT I-cache on CPU5\n"},
	};
	for (const auto &c : cases) {
		saved_cpu_state saved;
		struct arm64_cpuinfo_record info = {};
		info.reg_ctr = 0x84440004 | (c.l1ip << 14);
		arm64_icache_flags = 0;
		ktest_log::start();
		arm64_cpuinfo_detect_icache_policy(&info, 5);
		ktest_log::stop();
		KT_EXPECT_EQ(t, arm64_icache_flags, c.flags);
		KT_EXPECT(t, ktest_log::contains(c.text));
	}
}

KTEST_SUITE(cpufeature, "cpufeature",
	KTEST_CASE(capabilities_of_this_cpu_model),
	KTEST_CASE(sanitise_by_field_type),
	KTEST_CASE(hidden_fields_and_masks),
	KTEST_CASE(fold_a_conflicting_cpu),
	KTEST_CASE(cpu_without_fp),
	KTEST_CASE(detect_capabilities),
	KTEST_CASE(verify_a_late_cpu),
	KTEST_CASE(kpti_decision),
	KTEST_CASE(mrs_emulation),
	KTEST_CASE(icache_policy));
