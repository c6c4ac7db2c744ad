// CPU capabilities: numbered features the whole system has, settled once all
// boot-time CPUs are up, and the system-wide (sanitised) view of the
// identification registers they are derived from.
#pragma once

// Capability numbers. Features and errata workarounds share one numbering,
// the bitmap `cpu_hwcaps` and the alternative-patching keys; 2, 21 and 22 are
// never set. The numbers are also used by assembly (alternative sites).
#define ARM64_WORKAROUND_CACHE_MAINT_TRAP 0
#define ARM64_WORKAROUND_832075 1
#define ARM64_HAS_GIC_SYSREG_IF 3
#define ARM64_HAS_PRIV_ACCESS_NEVER 4
#define ARM64_HAS_LSE_ATOMIC_INSNS 5
#define ARM64_WORKAROUND_CAVIUM_23154 6
#define ARM64_WORKAROUND_834220 7
#define ARM64_HAS_SW_PREFETCH_ONLY 8
#define ARM64_HAS_USER_ACCESS_OVERRIDE 9
#define ARM64_HAS_PAN_WITHOUT_UAO 10
#define ARM64_HAS_VIRT_HOST_EXT 11
#define ARM64_WORKAROUND_CAVIUM_27456 12
#define ARM64_HAS_EL0_AARCH32 13
#define ARM64_WORKAROUND_EL2_VECTOR_HARDENING 14
#define ARM64_WORKAROUND_CACHE_LINE_MISMATCH 15
#define ARM64_HAS_NO_FP_SIMD 16
#define ARM64_WORKAROUND_FALKOR_1009 17
#define ARM64_WORKAROUND_FALKOR_1003 18
#define ARM64_WORKAROUND_858921 19
#define ARM64_WORKAROUND_CAVIUM_30115 20
#define ARM64_HAS_KPTI 23
#define ARM64_WORKAROUND_BP_HARDENING 24
#define ARM64_WORKAROUND_BP_POST_GUEST_EXIT 25
#define ARM64_HAS_RAS_EXT 26
#define ARM64_WORKAROUND_SSBD 27
#define ARM64_CAP_COUNT 28

// Where a capability's match looks: the sanitised registers, or the
// registers of the CPU it runs on.
#define CAP_SCOPE_SYSTEM 0
#define CAP_SCOPE_CPU 1

// Instruction-cache policy bits of `arm64_icache_flags`, from each CPU's
// CTR_EL0.L1Ip.
#define ICACHE_POLICY_ALIASING 0	// VIPT: aliases need a whole-cache invalidation
#define ICACHE_POLICY_VPIPT 1

#ifndef __ASSEMBLY__
#include <zorva/types.h>
#include <zorva/compiler.h>
#include <asm/sysreg_fields.h>

// How the system-wide value of a field is chosen when CPUs differ.
enum arm64_id_field_type : u8 {
	FTR_EXACT,       // the field's safe value
	FTR_LOWER_SAFE,  // the smaller value
	FTR_HIGHER_SAFE, // the larger value
};

// One field of an identification register. Lists end with width 0.
struct arm64_id_field {
	bool sign;                  // signed 4-bit quantity: 0xf reads as -1 (not implemented)
	bool visible;               // user space reads the real value through the emulated MRS
	bool strict;                // a difference from the boot CPU is reported
	enum arm64_id_field_type type;
	u8 shift;
	u8 width;
	s64 safe_value;             // used by FTR_EXACT and for hidden fields
};

// The system-wide view of one identification register.
struct arm64_id_reg {
	const char *name;
	u64 strict_mask;            // bits of the strict fields
	u64 user_mask;              // bits of the visible fields
	u64 sanitised;              // safe common value; bits outside every field are zero
	u64 user_fixed;             // hidden fields at their safe values
	const struct arm64_id_field *fields;
};

// One capability: a feature, an erratum workaround or a hardware capability
// for user programs. Tables end with an all-zero entry; walks stop at the
// first entry without `match`.
struct arm64_capability {
	const char *description;    // printed when detected; may be null
	u16 number;
	int scope;
	bool (*match)(const struct arm64_capability *entry, int scope);
	int (*enable)(const struct arm64_capability *entry);  // on every online CPU; may be null
	// An identification-field criterion: field >= min_value.
	u32 id_reg;
	u8 field_shift;
	u8 min_value;
	u8 hwcap_kind;
	bool is_signed;
	u64 hwcap_bits;
	// Errata: a range of versions of one CPU model.
	u32 model;
	u32 midr_min;
	u32 midr_max;
};

struct arm64_cpuinfo_record;

__BEGIN_C
extern unsigned long cpu_hwcaps[(ARM64_CAP_COUNT + 63) / 64];
extern int cpu_hwcap_keys[ARM64_CAP_COUNT];
extern int arm64_const_caps_ready;
extern unsigned long arm64_icache_flags;

extern const struct arm64_capability arm64_features[];
extern const struct arm64_capability arm64_elf_hwcaps[];
// The "kpti=" choice: 1 on, -1 off, 0 decided by the CPUs.
extern int arm64_kpti_forced;
// Emulates a user MRS of an ID register (undefined-instruction hook);
// 0 when emulated.
struct pt_regs;
int arm64_mrs_emulate(struct pt_regs *regs, u32 insn);

// The capability bit, set as CPUs are detected (provisional until the set
// is final). Numbers from ARM64_CAP_COUNT up are never set.
bool cpus_have_cap(unsigned int num);
// Whether the running CPU matches capability `num` (features first, then
// errata) on its own registers; the caller must not be preemptible.
bool arm64_this_cpu_has_capability(unsigned int num);
// Whether the system's capabilities are final.
bool arm64_system_caps_final(void);

struct arm64_id_reg *arm64_id_reg_find(u32 encoding);
u64 cpufeature_sanitised_reg_value(u32 encoding);
// The cache writeback granule of the system (CTR_EL0.CWG), or 128 bytes
// when the processors do not say.
int cache_line_size(void);
// The running CPU's identification register of that encoding; 0 for a
// register that is not one of the identification registers.
u64 arm64_read_id_reg_local(u32 encoding);

void arm64_id_reg_init(u32 encoding, u64 value);
int arm64_id_reg_update(u32 encoding, int cpu, u64 value, u64 boot_value);
void arm64_sanitised_regs_init(const struct arm64_cpuinfo_record *info);
void arm64_fold_cpu_features(int cpu, const struct arm64_cpuinfo_record *info,
                             const struct arm64_cpuinfo_record *boot);

bool arm64_cpuid_field_match(const struct arm64_capability *entry, int scope);
bool arm64_cpu_has_cap(const struct arm64_capability *table, unsigned int num);
void arm64_detect_caps(const struct arm64_capability *table, const char *info);
void arm64_enable_caps(const struct arm64_capability *table);
void arm64_setup_elf_hwcaps(const struct arm64_capability *table);
void arm64_finalise_cpu_caps(void);
// The checks of a starting CPU: its exception level and ASID size, and once
// the capabilities are final every feature, hardware capability and
// erratum workaround the system has; a CPU that fails them is stopped.
void arm64_verify_local_cpu_caps(void);
// The capability part of those checks: false (after the report) when the
// CPU lacks something the system has.
bool arm64_local_cpu_caps_ok(void);

void arm64_cpuinfo_store_boot(void);
void arm64_cpuinfo_store_secondary(void);

// Errata workarounds: capabilities of the same kind, keyed by CPU model.
extern const struct arm64_capability arm64_errata[];
void arm64_errata_detect_local(void);
// A CPU that starts after the capabilities are final: the workarounds the
// system has are enabled on it; false (after the report) when it needs one
// the system lacks.
bool arm64_errata_verify_local(void);
void arm64_enable_errata(void);
__END_C

// The capability test for code that runs once the set may be final: the fast
// counter once `arm64_const_caps_ready` is set, the bitmap before.
static inline bool cpus_have_const_cap(unsigned int num)
{
	if (num >= ARM64_CAP_COUNT)
		return false;
	if (__atomic_load_n(&arm64_const_caps_ready, __ATOMIC_ACQUIRE))
		return __atomic_load_n(&cpu_hwcap_keys[num], __ATOMIC_RELAXED) > 0;
	return cpus_have_cap(num);
}
#endif
