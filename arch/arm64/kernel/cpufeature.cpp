// The system-wide view of the CPUs' identification registers, the numbered
// capabilities derived from it, the hardware capabilities user programs see,
// and the emulation of user-space reads of the identification registers.
//
// The boot CPU initialises the sanitised registers; every CPU that comes up
// before the capability set is final is folded in, keeping for each field
// the value that is safe for all of them. Once all boot-time CPUs are up the
// capabilities are detected on the sanitised values, enabled, and frozen;
// CPUs that come later are only checked against them.
#include <zorva/kernel.h>
#include <zorva/printk.h>
#include <zorva/bug.h>
#include <zorva/errno.h>
#include <zorva/bsearch.h>
#include <zorva/bitmap.h>
#include <zorva/init.h>
#include <zorva/kstrtox.h>
#include <zorva/taint.h>
#include <zorva/sched.h>
#include <zorva/start.h>
#include <zorva/jump_label.h>
#include <zorva/cpumask.h>
#include <zorva/cpuhotplug.h>
#include <zorva/notifier.h>
#include <zorva/stop_machine.h>
#include <asm/cpufeature.h>
#include <asm/cpu.h>
#include <asm/cputype.h>
#include <asm/hwcap.h>
#include <asm/irqflags.h>
#include <asm/memory.h>
#include <asm/ptrace.h>
#include <asm/smp.h>
#include <asm/sysreg.h>
#include <asm/traps.h>
#include <asm/alternative.h>
#include <asm/mmu_context.h>
#include <asm/pgtable.h>
#include <zorva/panic.h>


// ---------------------------------------------------------------------------
// Field descriptors and the register index.

namespace {

enum : unsigned { kSigned = 1, kVisible = 2, kNonStrict = 4 };

constexpr arm64_id_field field(unsigned flags, arm64_id_field_type type, u8 shift, u8 width,
                               s64 safe)
{
	return {(flags & kSigned) != 0, (flags & kVisible) != 0, (flags & kNonStrict) == 0, type,
	        shift, width, safe};
}

constexpr arm64_id_field kEnd = {};

// The AArch32 registers without a list of their own: eight 4-bit fields.
constexpr arm64_id_field ftr_generic_32bits[] = {
	field(0, FTR_LOWER_SAFE, 28, 4, 0), field(0, FTR_LOWER_SAFE, 24, 4, 0),
	field(0, FTR_LOWER_SAFE, 20, 4, 0), field(0, FTR_LOWER_SAFE, 16, 4, 0),
	field(0, FTR_LOWER_SAFE, 12, 4, 0), field(0, FTR_LOWER_SAFE, 8, 4, 0),
	field(0, FTR_LOWER_SAFE, 4, 4, 0),  field(0, FTR_LOWER_SAFE, 0, 4, 0),
	kEnd,
};

constexpr arm64_id_field ftr_id_pfr0[] = {
	field(0, FTR_EXACT, 12, 4, 0), field(0, FTR_EXACT, 8, 4, 0),
	field(0, FTR_EXACT, 4, 4, 0),  field(0, FTR_EXACT, 0, 4, 0),
	kEnd,
};

constexpr arm64_id_field ftr_id_dfr0[] = {
	field(0, FTR_LOWER_SAFE, 28, 4, 0),
	field(kSigned, FTR_LOWER_SAFE, 24, 4, 0xf),
	field(0, FTR_LOWER_SAFE, 20, 4, 0), field(0, FTR_LOWER_SAFE, 16, 4, 0),
	field(0, FTR_LOWER_SAFE, 12, 4, 0), field(0, FTR_LOWER_SAFE, 8, 4, 0),
	field(0, FTR_LOWER_SAFE, 4, 4, 0),  field(0, FTR_LOWER_SAFE, 0, 4, 0),
	kEnd,
};

constexpr arm64_id_field ftr_id_mmfr0[] = {
	field(kSigned, FTR_EXACT, 28, 4, 0xf),
	field(0, FTR_EXACT, 24, 4, 0),
	field(kNonStrict, FTR_LOWER_SAFE, 20, 4, 0),
	field(0, FTR_EXACT, 16, 4, 0),
	field(0, FTR_EXACT, 12, 4, 0),
	field(kSigned, FTR_EXACT, 8, 4, 0xf),
	field(0, FTR_EXACT, 4, 4, 0),
	field(0, FTR_EXACT, 0, 4, 0),
	kEnd,
};

constexpr arm64_id_field ftr_id_isar5[] = {
	field(0, FTR_EXACT, 24, 4, 0), field(0, FTR_EXACT, 16, 4, 0),
	field(0, FTR_EXACT, 12, 4, 0), field(0, FTR_EXACT, 8, 4, 0),
	field(0, FTR_EXACT, 4, 4, 0),  field(0, FTR_EXACT, 0, 4, 0),
	kEnd,
};

constexpr arm64_id_field ftr_id_mmfr4[] = {
	field(0, FTR_EXACT, 4, 4, 0),
	kEnd,
};

constexpr arm64_id_field ftr_mvfr2[] = {
	field(0, FTR_EXACT, 4, 4, 0), field(0, FTR_EXACT, 0, 4, 0),
	kEnd,
};

constexpr arm64_id_field ftr_id_aa64pfr0[] = {
	field(kNonStrict, FTR_LOWER_SAFE, ID_AA64PFR0_CSV3_SHIFT, 4, 0),
	field(kNonStrict, FTR_LOWER_SAFE, ID_AA64PFR0_CSV2_SHIFT, 4, 0),
	field(0, FTR_LOWER_SAFE, ID_AA64PFR0_RAS_SHIFT, 4, 0),
	field(0, FTR_LOWER_SAFE, ID_AA64PFR0_GIC_SHIFT, 4, 0),
	field(kSigned | kVisible, FTR_LOWER_SAFE, ID_AA64PFR0_ASIMD_SHIFT, 4, 0xf),
	field(kSigned | kVisible, FTR_LOWER_SAFE, ID_AA64PFR0_FP_SHIFT, 4, 0xf),
	field(kNonStrict, FTR_EXACT, ID_AA64PFR0_EL3_SHIFT, 4, 0),
	field(0, FTR_EXACT, ID_AA64PFR0_EL2_SHIFT, 4, 0),
	field(0, FTR_EXACT, ID_AA64PFR0_EL1_SHIFT, 4, 1),
	field(0, FTR_EXACT, ID_AA64PFR0_EL0_SHIFT, 4, 1),
	kEnd,
};

// Registers with no described field: their sanitised value is always 0.
constexpr arm64_id_field ftr_raz[] = {
	kEnd,
};

constexpr arm64_id_field ftr_id_aa64dfr0[] = {
	field(0, FTR_EXACT, 36, 28, 0),
	field(kNonStrict, FTR_LOWER_SAFE, 32, 4, 0),
	field(0, FTR_LOWER_SAFE, ID_AA64DFR0_CTX_CMPS_SHIFT, 4, 0),
	field(0, FTR_LOWER_SAFE, ID_AA64DFR0_WRPS_SHIFT, 4, 0),
	field(0, FTR_LOWER_SAFE, ID_AA64DFR0_BRPS_SHIFT, 4, 0),
	field(kSigned | kNonStrict, FTR_EXACT, ID_AA64DFR0_PMUVER_SHIFT, 4, 0),
	field(0, FTR_EXACT, ID_AA64DFR0_TRACEVER_SHIFT, 4, 0),
	field(0, FTR_EXACT, ID_AA64DFR0_DEBUGVER_SHIFT, 4, 0x6),
	kEnd,
};

constexpr arm64_id_field ftr_id_aa64isar0[] = {
	field(kVisible, FTR_LOWER_SAFE, ID_AA64ISAR0_FHM_SHIFT, 4, 0),
	field(kVisible, FTR_EXACT, ID_AA64ISAR0_RDM_SHIFT, 4, 0),
	field(kVisible, FTR_LOWER_SAFE, ID_AA64ISAR0_ATOMICS_SHIFT, 4, 0),
	field(kVisible, FTR_LOWER_SAFE, ID_AA64ISAR0_CRC32_SHIFT, 4, 0),
	field(kVisible, FTR_LOWER_SAFE, ID_AA64ISAR0_SHA2_SHIFT, 4, 0),
	field(kVisible, FTR_LOWER_SAFE, ID_AA64ISAR0_SHA1_SHIFT, 4, 0),
	field(kVisible, FTR_LOWER_SAFE, ID_AA64ISAR0_AES_SHIFT, 4, 0),
	kEnd,
};

constexpr arm64_id_field ftr_id_aa64isar1[] = {
	field(kVisible, FTR_EXACT, ID_AA64ISAR1_LRCPC_SHIFT, 4, 0),
	field(kVisible, FTR_EXACT, ID_AA64ISAR1_FCMA_SHIFT, 4, 0),
	field(kVisible, FTR_EXACT, ID_AA64ISAR1_JSCVT_SHIFT, 4, 0),
	field(kVisible, FTR_EXACT, ID_AA64ISAR1_DPB_SHIFT, 4, 0),
	kEnd,
};

constexpr arm64_id_field ftr_id_aa64mmfr0[] = {
	field(kSigned, FTR_EXACT, ID_AA64MMFR0_TGRAN4_SHIFT, 4, 0xf),
	field(kSigned, FTR_EXACT, ID_AA64MMFR0_TGRAN64_SHIFT, 4, 0xf),
	field(0, FTR_EXACT, ID_AA64MMFR0_TGRAN16_SHIFT, 4, 0),
	field(0, FTR_EXACT, ID_AA64MMFR0_BIGENDEL0_SHIFT, 4, 0),
	field(kNonStrict, FTR_EXACT, ID_AA64MMFR0_SNSMEM_SHIFT, 4, 0),
	field(0, FTR_EXACT, ID_AA64MMFR0_BIGENDEL_SHIFT, 4, 0),
	field(0, FTR_EXACT, ID_AA64MMFR0_ASID_SHIFT, 4, 0),
	field(kNonStrict, FTR_LOWER_SAFE, ID_AA64MMFR0_PARANGE_SHIFT, 4, 0),
	kEnd,
};

constexpr arm64_id_field ftr_id_aa64mmfr1[] = {
	field(0, FTR_LOWER_SAFE, ID_AA64MMFR1_PAN_SHIFT, 4, 0),
	field(0, FTR_EXACT, ID_AA64MMFR1_LOR_SHIFT, 4, 0),
	field(0, FTR_EXACT, ID_AA64MMFR1_HPD_SHIFT, 4, 0),
	field(0, FTR_EXACT, ID_AA64MMFR1_VHE_SHIFT, 4, 0),
	field(0, FTR_EXACT, ID_AA64MMFR1_VMIDBITS_SHIFT, 4, 0),
	field(0, FTR_EXACT, ID_AA64MMFR1_HADBS_SHIFT, 4, 0),
	kEnd,
};

constexpr arm64_id_field ftr_id_aa64mmfr2[] = {
	field(0, FTR_EXACT, ID_AA64MMFR2_LVA_SHIFT, 4, 0),
	field(0, FTR_EXACT, ID_AA64MMFR2_IESB_SHIFT, 4, 0),
	field(0, FTR_EXACT, ID_AA64MMFR2_LSM_SHIFT, 4, 0),
	field(0, FTR_EXACT, ID_AA64MMFR2_UAO_SHIFT, 4, 0),
	field(0, FTR_EXACT, ID_AA64MMFR2_CNP_SHIFT, 4, 0),
	kEnd,
};

constexpr arm64_id_field ftr_ctr[] = {
	field(kVisible, FTR_EXACT, CTR_RES1_SHIFT, 1, 1),
	field(kVisible, FTR_HIGHER_SAFE, CTR_CWG_SHIFT, 4, 0),
	field(kVisible, FTR_LOWER_SAFE, CTR_ERG_SHIFT, 4, 0),
	field(kVisible, FTR_LOWER_SAFE, CTR_DMINLINE_SHIFT, 4, 1),
	field(kVisible | kNonStrict, FTR_EXACT, CTR_L1IP_SHIFT, 2, ICACHE_POLICY_VIPT_FIELD),
	field(kVisible, FTR_LOWER_SAFE, CTR_IMINLINE_SHIFT, 4, 0),
	kEnd,
};

constexpr arm64_id_field ftr_dczid[] = {
	field(0, FTR_LOWER_SAFE, DCZID_DZP_SHIFT, 1, 1),
	field(0, FTR_LOWER_SAFE, DCZID_BS_SHIFT, 4, 0),
	kEnd,
};

constexpr arm64_id_field ftr_cntfrq[] = {
	field(kNonStrict, FTR_EXACT, 0, 32, 0),
	kEnd,
};

struct id_reg_index_entry {
	u32 encoding;
	arm64_id_reg reg;
};

#define ID_REG(name, fields) {SYS_##name, {"SYS_" #name, 0, 0, 0, 0, fields}}

// Sorted by encoding: looked up by binary search.
id_reg_index_entry id_reg_index[] = {
	ID_REG(ID_PFR0_EL1, ftr_id_pfr0),
	ID_REG(ID_PFR1_EL1, ftr_generic_32bits),
	ID_REG(ID_DFR0_EL1, ftr_id_dfr0),
	ID_REG(ID_MMFR0_EL1, ftr_id_mmfr0),
	ID_REG(ID_MMFR1_EL1, ftr_generic_32bits),
	ID_REG(ID_MMFR2_EL1, ftr_generic_32bits),
	ID_REG(ID_MMFR3_EL1, ftr_generic_32bits),
	ID_REG(ID_ISAR0_EL1, ftr_generic_32bits),
	ID_REG(ID_ISAR1_EL1, ftr_generic_32bits),
	ID_REG(ID_ISAR2_EL1, ftr_generic_32bits),
	ID_REG(ID_ISAR3_EL1, ftr_generic_32bits),
	ID_REG(ID_ISAR4_EL1, ftr_generic_32bits),
	ID_REG(ID_ISAR5_EL1, ftr_id_isar5),
	ID_REG(ID_MMFR4_EL1, ftr_id_mmfr4),
	ID_REG(MVFR0_EL1, ftr_generic_32bits),
	ID_REG(MVFR1_EL1, ftr_generic_32bits),
	ID_REG(MVFR2_EL1, ftr_mvfr2),
	ID_REG(ID_AA64PFR0_EL1, ftr_id_aa64pfr0),
	ID_REG(ID_AA64PFR1_EL1, ftr_raz),
	ID_REG(ID_AA64DFR0_EL1, ftr_id_aa64dfr0),
	ID_REG(ID_AA64DFR1_EL1, ftr_raz),
	ID_REG(ID_AA64ISAR0_EL1, ftr_id_aa64isar0),
	ID_REG(ID_AA64ISAR1_EL1, ftr_id_aa64isar1),
	ID_REG(ID_AA64MMFR0_EL1, ftr_id_aa64mmfr0),
	ID_REG(ID_AA64MMFR1_EL1, ftr_id_aa64mmfr1),
	ID_REG(ID_AA64MMFR2_EL1, ftr_id_aa64mmfr2),
	ID_REG(CTR_EL0, ftr_ctr),
	ID_REG(DCZID_EL0, ftr_dczid),
	ID_REG(CNTFRQ_EL0, ftr_cntfrq),
};

#undef ID_REG

static_assert(ARRAY_SIZE(id_reg_index) == 29, "one row per identification register");

int id_reg_index_compare(const void *key, const void *element)
{
	u32 encoding = *(const u32 *)key;
	u32 other = ((const id_reg_index_entry *)element)->encoding;
	return encoding < other ? -1 : encoding > other;
}

u64 field_mask(const arm64_id_field *f) { return GENMASK_ULL(f->shift + f->width - 1, f->shift); }

// The field's value, sign-extended when the field is signed.
s64 field_value(const arm64_id_field *f, u64 reg)
{
	u64 raw = (reg & field_mask(f)) >> f->shift;
	if (f->sign && (raw >> (f->width - 1)) & 1)
		return (s64)(raw | ~(GENMASK_ULL(f->width - 1, 0)));
	return (s64)raw;
}

u64 field_insert(const arm64_id_field *f, u64 reg, s64 value)
{
	u64 mask = field_mask(f);
	return (reg & ~mask) | (((u64)value << f->shift) & mask);
}

// A 4-bit field as a capability criterion reads it.
s64 cpuid_field(u64 reg, unsigned shift, bool is_signed)
{
	arm64_id_field f = field(is_signed ? kSigned : 0, FTR_EXACT, (u8)shift, 4, 0);
	return field_value(&f, reg);
}

bool preemptible_now() { return preempt_count() == 0 && !arch_irqs_disabled(); }

} // namespace

extern "C" {

struct arm64_id_reg *arm64_id_reg_find(u32 encoding)
{
	auto *row = (id_reg_index_entry *)bsearch(&encoding, id_reg_index, ARRAY_SIZE(id_reg_index),
	                                          sizeof(id_reg_index[0]), id_reg_index_compare);
	return row ? &row->reg : nullptr;
}

u64 cpufeature_sanitised_reg_value(u32 encoding)
{
	struct arm64_id_reg *reg = arm64_id_reg_find(encoding);
	BUG_ON(!reg);
	return reg->sanitised;
}

u64 arm64_read_id_reg_local(u32 encoding)
{
	switch (encoding) {
	case SYS_ID_PFR0_EL1: return read_sysreg(id_pfr0_el1);
	case SYS_ID_PFR1_EL1: return read_sysreg(id_pfr1_el1);
	case SYS_ID_DFR0_EL1: return read_sysreg(id_dfr0_el1);
	case SYS_ID_MMFR0_EL1: return read_sysreg(id_mmfr0_el1);
	case SYS_ID_MMFR1_EL1: return read_sysreg(id_mmfr1_el1);
	case SYS_ID_MMFR2_EL1: return read_sysreg(id_mmfr2_el1);
	case SYS_ID_MMFR3_EL1: return read_sysreg(id_mmfr3_el1);
	case SYS_ID_ISAR0_EL1: return read_sysreg(id_isar0_el1);
	case SYS_ID_ISAR1_EL1: return read_sysreg(id_isar1_el1);
	case SYS_ID_ISAR2_EL1: return read_sysreg(id_isar2_el1);
	case SYS_ID_ISAR3_EL1: return read_sysreg(id_isar3_el1);
	case SYS_ID_ISAR4_EL1: return read_sysreg(id_isar4_el1);
	case SYS_ID_ISAR5_EL1: return read_sysreg(id_isar5_el1);
	case SYS_ID_MMFR4_EL1: return read_sysreg(id_mmfr4_el1);
	case SYS_MVFR0_EL1: return read_sysreg(mvfr0_el1);
	case SYS_MVFR1_EL1: return read_sysreg(mvfr1_el1);
	case SYS_MVFR2_EL1: return read_sysreg(mvfr2_el1);
	case SYS_ID_AA64PFR0_EL1: return read_sysreg(id_aa64pfr0_el1);
	case SYS_ID_AA64PFR1_EL1: return read_sysreg(id_aa64pfr1_el1);
	case SYS_ID_AA64DFR0_EL1: return read_sysreg(id_aa64dfr0_el1);
	case SYS_ID_AA64DFR1_EL1: return read_sysreg(id_aa64dfr1_el1);
	case SYS_ID_AA64ISAR0_EL1: return read_sysreg(id_aa64isar0_el1);
	case SYS_ID_AA64ISAR1_EL1: return read_sysreg(id_aa64isar1_el1);
	case SYS_ID_AA64MMFR0_EL1: return read_sysreg(id_aa64mmfr0_el1);
	case SYS_ID_AA64MMFR1_EL1: return read_sysreg(id_aa64mmfr1_el1);
	case SYS_ID_AA64MMFR2_EL1: return read_sysreg(id_aa64mmfr2_el1);
	case SYS_CTR_EL0: return read_sysreg(ctr_el0);
	case SYS_DCZID_EL0: return read_sysreg(dczid_el0);
	case SYS_CNTFRQ_EL0: return read_sysreg(cntfrq_el0);
	}
	return 0;
}

// ---------------------------------------------------------------------------
// The sanitised registers.

void arm64_id_reg_init(u32 encoding, u64 value)
{
	struct arm64_id_reg *reg = arm64_id_reg_find(encoding);
	BUG_ON(!reg);

	u64 sanitised = 0, valid = 0, strict_mask = ~0ULL, user_mask = 0, user_fixed = 0;
	for (const struct arm64_id_field *f = reg->fields; f->width; f++) {
		u64 mask = field_mask(f);
		sanitised = field_insert(f, sanitised, field_value(f, value));
		valid |= mask;
		if (!f->strict)
			strict_mask &= ~mask;
		if (f->visible)
			user_mask |= mask;
		else
			user_fixed = field_insert(f, user_fixed, f->safe_value);
	}
	reg->sanitised = sanitised & valid;
	reg->strict_mask = strict_mask;
	reg->user_mask = user_mask;
	reg->user_fixed = user_fixed;
}

int arm64_id_reg_update(u32 encoding, int cpu, u64 value, u64 boot_value)
{
	struct arm64_id_reg *reg = arm64_id_reg_find(encoding);
	BUG_ON(!reg);

	for (const struct arm64_id_field *f = reg->fields; f->width; f++) {
		s64 cur = field_value(f, reg->sanitised);
		s64 now = field_value(f, value);
		if (cur == now)
			continue;
		s64 safe;
		switch (f->type) {
		case FTR_EXACT:
			safe = f->safe_value;
			break;
		case FTR_LOWER_SAFE:
			safe = min(cur, now);
			break;
		case FTR_HIGHER_SAFE:
			safe = max(cur, now);
			break;
		default:
			BUG();
		}
		reg->sanitised = field_insert(f, reg->sanitised, safe);
	}

	if ((value ^ boot_value) & reg->strict_mask) {
		printk(KERN_WARNING "CPU features: SANITY CHECK: Unexpected variation in %s. "
		                    "Boot CPU: %#016llx, CPU%d: %#016llx\n",
		       reg->name, boot_value, cpu, value);
		return 1;
	}
	return 0;
}

}

namespace {

// The registers every CPU has, in the order they are initialised and folded.
#define FOR_EACH_AARCH64_REG(op)                                  \
	op(SYS_CTR_EL0, reg_ctr)                                      \
	op(SYS_DCZID_EL0, reg_dczid)                                  \
	op(SYS_CNTFRQ_EL0, reg_cntfrq)                                \
	op(SYS_ID_AA64DFR0_EL1, reg_id_aa64dfr0)                      \
	op(SYS_ID_AA64DFR1_EL1, reg_id_aa64dfr1)                      \
	op(SYS_ID_AA64ISAR0_EL1, reg_id_aa64isar0)                    \
	op(SYS_ID_AA64ISAR1_EL1, reg_id_aa64isar1)                    \
	op(SYS_ID_AA64MMFR0_EL1, reg_id_aa64mmfr0)                    \
	op(SYS_ID_AA64MMFR1_EL1, reg_id_aa64mmfr1)                    \
	op(SYS_ID_AA64MMFR2_EL1, reg_id_aa64mmfr2)                    \
	op(SYS_ID_AA64PFR0_EL1, reg_id_aa64pfr0)                      \
	op(SYS_ID_AA64PFR1_EL1, reg_id_aa64pfr1)

// The AArch32 registers, present when EL0 can run AArch32 code.
#define FOR_EACH_AARCH32_REG(op)                                  \
	op(SYS_ID_DFR0_EL1, reg_id_dfr0)                              \
	op(SYS_ID_ISAR0_EL1, reg_id_isar0)                            \
	op(SYS_ID_ISAR1_EL1, reg_id_isar1)                            \
	op(SYS_ID_ISAR2_EL1, reg_id_isar2)                            \
	op(SYS_ID_ISAR3_EL1, reg_id_isar3)                            \
	op(SYS_ID_ISAR4_EL1, reg_id_isar4)                            \
	op(SYS_ID_ISAR5_EL1, reg_id_isar5)                            \
	op(SYS_ID_MMFR0_EL1, reg_id_mmfr0)                            \
	op(SYS_ID_MMFR1_EL1, reg_id_mmfr1)                            \
	op(SYS_ID_MMFR2_EL1, reg_id_mmfr2)                            \
	op(SYS_ID_MMFR3_EL1, reg_id_mmfr3)                            \
	op(SYS_ID_PFR0_EL1, reg_id_pfr0)                              \
	op(SYS_ID_PFR1_EL1, reg_id_pfr1)                              \
	op(SYS_MVFR0_EL1, reg_mvfr0)                                  \
	op(SYS_MVFR1_EL1, reg_mvfr1)                                  \
	op(SYS_MVFR2_EL1, reg_mvfr2)

bool el0_runs_aarch32(u64 pfr0)
{
	return cpuid_field(pfr0, ID_AA64PFR0_EL0_SHIFT, false) == ID_AA64PFR0_EL0_32BIT_64BIT;
}

} // namespace

extern "C" {

void arm64_sanitised_regs_init(const struct arm64_cpuinfo_record *info)
{
	for (size_t i = 1; i < ARRAY_SIZE(id_reg_index); i++)
		BUG_ON(id_reg_index[i - 1].encoding >= id_reg_index[i].encoding);

#define INIT_REG(encoding, member) arm64_id_reg_init(encoding, info->member);
	FOR_EACH_AARCH64_REG(INIT_REG)
	if (el0_runs_aarch32(info->reg_id_aa64pfr0)) {
		FOR_EACH_AARCH32_REG(INIT_REG)
	}
#undef INIT_REG
}

void arm64_fold_cpu_features(int cpu, const struct arm64_cpuinfo_record *info,
                             const struct arm64_cpuinfo_record *boot)
{
	static bool variation_reported;
	int taint = 0;

#define FOLD_REG(encoding, member) \
	taint |= arm64_id_reg_update(encoding, cpu, info->member, boot->member);
	FOR_EACH_AARCH64_REG(FOLD_REG)
	if (el0_runs_aarch32(cpufeature_sanitised_reg_value(SYS_ID_AA64PFR0_EL1)) &&
	    el0_runs_aarch32(info->reg_id_aa64pfr0)) {
		FOR_EACH_AARCH32_REG(FOLD_REG)
	}
#undef FOLD_REG

	if (taint) {
		if (!variation_reported) {
			variation_reported = true;
			printk(KERN_WARNING "CPU features: Unsupported CPU feature variation detected.\n");
		}
		add_taint(TAINT_CPU_OUT_OF_SPEC, LOCKDEP_STILL_OK);
	}
}

}

// ---------------------------------------------------------------------------
// Capabilities.

extern "C" {
unsigned long cpu_hwcaps[(ARM64_CAP_COUNT + 63) / 64];
int cpu_hwcap_keys[ARM64_CAP_COUNT];
int arm64_const_caps_ready;
u64 elf_hwcap;
// The forced KPTI setting ("kpti" option, or an erratum): 0 decide, 1 on,
// -1 off.
int arm64_kpti_forced;
}

namespace {

bool sys_caps_final;
bool kpti_applied;

void hwcap_set(unsigned int num)
{
	__atomic_fetch_or(&cpu_hwcaps[num / BITS_PER_LONG], 1UL << (num % BITS_PER_LONG),
	                  __ATOMIC_RELAXED);
}

// Switches a capability counter on. The counters stand in for patched
// branches, which may only be switched once static keys are initialised.
void hwcap_key_enable(int *key)
{
	WARN(!static_key_initialized, "%s used before call to jump_label_init\n", "static_key_enable");
	int off = 0;
	__atomic_compare_exchange_n(key, &off, 1, false, __ATOMIC_RELEASE, __ATOMIC_RELAXED);
}

bool has_useable_gicv3_cpuif(const struct arm64_capability *entry, int scope)
{
	static bool disabled_reported;

	if (!arm64_cpuid_field_match(entry, scope))
		return false;
	// ICC_SRE_EL1
	u64 sre = read_sysreg(s3_0_c12_c12_5);
	if (sre & ICC_SRE_EL1_SRE)
		return true;
	write_sysreg(sre | ICC_SRE_EL1_SRE, s3_0_c12_c12_5);
	isb();
	sre = read_sysreg(s3_0_c12_c12_5);
	if (!(sre & ICC_SRE_EL1_SRE)) {
		if (!disabled_reported) {
			disabled_reported = true;
			printk(KERN_WARNING "CPU features: %s present but disabled by higher exception level\n",
			       entry->description);
		}
		return false;
	}
	return true;
}

int cpu_enable_pan(const struct arm64_capability *entry)
{
	// PSTATE.PAN set inside an exception handler would be undone by the
	// exception return: this must run in task context (under stop-machine).
	WARN_ON_ONCE(in_interrupt());
	write_sysreg(read_sysreg(sctlr_el1) & ~SCTLR_EL1_SPAN, sctlr_el1);
	isb();
	__asm__ __volatile__(".inst 0xd500419f" ::: "memory");   // msr pan, #1
	return 0;
}

bool has_no_hw_prefetch(const struct arm64_capability *entry, int scope)
{
	u32 midr = read_cpuid_id();
	return is_midr_in_range(midr, MIDR_THUNDERX, MIDR_CPU_VAR_REV(0, 0), MIDR_CPU_VAR_REV(1, 0xf));
}

bool cpufeature_pan_not_uao(const struct arm64_capability *entry, int scope)
{
	return cpus_have_cap(ARM64_HAS_PRIV_ACCESS_NEVER) &&
	       !cpus_have_cap(ARM64_HAS_USER_ACCESS_OVERRIDE);
}

bool runs_at_el2(const struct arm64_capability *entry, int scope)
{
	return read_sysreg(CurrentEL) == CURRENTEL_EL2;
}

int cpu_copy_el2regs(const struct arm64_capability *entry)
{
	// The per-CPU offset is read through TPIDR_EL2 at EL2 once the
	// alternatives are in; until then both registers must hold it.
	if (!READ_ONCE(arm64_alternatives_done))
		write_sysreg(read_sysreg(tpidr_el1), tpidr_el2);
	return 0;
}

bool unmap_kernel_at_el0(const struct arm64_capability *entry, int scope)
{
	static bool forced_reported;
	const char *reason = nullptr;

	if (cpus_have_cap(ARM64_WORKAROUND_CAVIUM_27456)) {
		arm64_kpti_forced = -1;
		reason = "ARM64_WORKAROUND_CAVIUM_27456";
	} else if (arm64_kpti_forced) {
		reason = "command line option";
	}
	if (reason) {
		if (!forced_reported) {
			forced_reported = true;
			printk(KERN_INFO "CPU features: kernel page table isolation forced %s by %s\n",
			       arm64_kpti_forced > 0 ? "ON" : "OFF", reason);
		}
		return arm64_kpti_forced > 0;
	}

	// These models are not affected by the leak KPTI protects against.
	u32 model = read_cpuid_id() & MIDR_CPU_MODEL_MASK;
	if (model == MIDR_BRCM_VULCAN || model == MIDR_CAVIUM_THUNDERX2)
		return false;

	u64 pfr0 = cpufeature_sanitised_reg_value(SYS_ID_AA64PFR0_EL1);
	return cpuid_field(pfr0, ID_AA64PFR0_CSV3_SHIFT, false) == 0;
}

// TTBR0 while the kernel rewrites its tables: an empty top-level table
// (64 entries of the 48-bit, 64 KiB-granule layout), so that no user mapping
// is reachable meanwhile.
u64 kpti_reserved_ttbr0[64] __aligned(512);

void local_tlb_flush_all()
{
	dsb(nshst);
	__asm__ __volatile__("tlbi vmalle1" ::: "memory");
	dsb(nsh);
	isb();
}

unsigned int count_online_cpus()
{
	unsigned int n = 0;
	for (unsigned int cpu = 0; cpu < nr_cpu_ids; cpu++)
		n += cpu_online(cpu);
	return n;
}

int kpti_install_ng_mappings(const struct arm64_capability *entry)
{
	if (READ_ONCE(kpti_applied))
		return 0;

	unsigned int cpu = smp_processor_id();
	u64 saved_ttbr0 = read_sysreg(ttbr0_el1);
	u64 reserved = __pa(kpti_reserved_ttbr0);
	u64 idmap = __pa(identity_tables);

	write_sysreg(reserved, ttbr0_el1);
	isb();
	local_tlb_flush_all();
	BUG_ON(idmap == reserved);
	write_sysreg(idmap, ttbr0_el1);
	isb();

	// The rewrite turns the MMU off: it runs from the identity map, where
	// the CPUs also meet.
	auto install = (void (*)(int, int, u64))__pa(arm64_kpti_install_ng);
	install((int)cpu, (int)count_online_cpus(), __pa(swapper_pg_dir));

	write_sysreg(reserved, ttbr0_el1);
	isb();
	write_sysreg(saved_ttbr0, ttbr0_el1);
	isb();
	local_tlb_flush_all();

	if (cpu == 0)
		WRITE_ONCE(kpti_applied, true);
	return 0;
}

bool has_no_fpsimd(const struct arm64_capability *entry, int scope)
{
	// FP field 0xf: no floating point (the field's top bit is bit 19).
	return cpufeature_sanitised_reg_value(SYS_ID_AA64PFR0_EL1) & (1ULL << 19);
}

int cpu_clear_disr(const struct arm64_capability *entry)
{
	// DISR_EL1: a deferred SError from before the kernel took over means
	// nothing now.
	write_sysreg(0, s3_0_c12_c1_1);
	return 0;
}

int early_kpti_option(char *str)
{
	bool enabled;
	int ret = kstrtobool(str, &enabled);
	if (ret)
		return ret;
	arm64_kpti_forced = enabled ? 1 : -1;
	return 0;
}

} // namespace

early_param("kpti", early_kpti_option);

#define CPUID_CAP(desc_, num_, match_, enable_, reg_, shift_, min_)                              \
	{.description = desc_, .number = num_, .scope = CAP_SCOPE_SYSTEM, .match = match_,         \
	 .enable = enable_, .id_reg = reg_, .field_shift = shift_, .min_value = min_}

extern "C" const struct arm64_capability arm64_features[] = {
	CPUID_CAP("GIC system register CPU interface", ARM64_HAS_GIC_SYSREG_IF,
	          has_useable_gicv3_cpuif, nullptr, SYS_ID_AA64PFR0_EL1, ID_AA64PFR0_GIC_SHIFT, 1),
	CPUID_CAP("Privileged Access Never", ARM64_HAS_PRIV_ACCESS_NEVER, arm64_cpuid_field_match,
	          cpu_enable_pan, SYS_ID_AA64MMFR1_EL1, ID_AA64MMFR1_PAN_SHIFT, 1),
	CPUID_CAP("LSE atomic instructions", ARM64_HAS_LSE_ATOMIC_INSNS, arm64_cpuid_field_match,
	          nullptr, SYS_ID_AA64ISAR0_EL1, ID_AA64ISAR0_ATOMICS_SHIFT, 2),
	CPUID_CAP("Software prefetching using PRFM", ARM64_HAS_SW_PREFETCH_ONLY, has_no_hw_prefetch,
	          nullptr, 0, 0, 0),
	CPUID_CAP("User Access Override", ARM64_HAS_USER_ACCESS_OVERRIDE, arm64_cpuid_field_match,
	          nullptr, SYS_ID_AA64MMFR2_EL1, ID_AA64MMFR2_UAO_SHIFT, 1),
	CPUID_CAP(nullptr, ARM64_HAS_PAN_WITHOUT_UAO, cpufeature_pan_not_uao, nullptr, 0, 0, 0),
	CPUID_CAP("Virtualization Host Extensions", ARM64_HAS_VIRT_HOST_EXT, runs_at_el2,
	          cpu_copy_el2regs, 0, 0, 0),
	CPUID_CAP("32-bit EL0 Support", ARM64_HAS_EL0_AARCH32, arm64_cpuid_field_match, nullptr,
	          SYS_ID_AA64PFR0_EL1, ID_AA64PFR0_EL0_SHIFT, ID_AA64PFR0_EL0_32BIT_64BIT),
	CPUID_CAP("Kernel page table isolation (KPTI)", ARM64_HAS_KPTI, unmap_kernel_at_el0,
	          kpti_install_ng_mappings, 0, 0, 0),
	CPUID_CAP(nullptr, ARM64_HAS_NO_FP_SIMD, has_no_fpsimd, nullptr, 0, 0, 0),
	CPUID_CAP("RAS Extension Support", ARM64_HAS_RAS_EXT, arm64_cpuid_field_match,
	          cpu_clear_disr, SYS_ID_AA64PFR0_EL1, ID_AA64PFR0_RAS_SHIFT, 1),
	{},
};

#undef CPUID_CAP

#define HWCAP_CAP(reg_, shift_, signed_, min_, cap_)                                             \
	{.description = #cap_, .number = 0, .scope = CAP_SCOPE_SYSTEM,                             \
	 .match = arm64_cpuid_field_match, .enable = nullptr, .id_reg = reg_, .field_shift = shift_, \
	 .min_value = min_, .hwcap_kind = CAP_HWCAP, .is_signed = signed_, .hwcap_bits = cap_}

extern "C" const struct arm64_capability arm64_elf_hwcaps[] = {
	HWCAP_CAP(SYS_ID_AA64ISAR0_EL1, ID_AA64ISAR0_AES_SHIFT, false, 2, HWCAP_PMULL),
	HWCAP_CAP(SYS_ID_AA64ISAR0_EL1, ID_AA64ISAR0_AES_SHIFT, false, 1, HWCAP_AES),
	HWCAP_CAP(SYS_ID_AA64ISAR0_EL1, ID_AA64ISAR0_SHA1_SHIFT, false, 1, HWCAP_SHA1),
	HWCAP_CAP(SYS_ID_AA64ISAR0_EL1, ID_AA64ISAR0_SHA2_SHIFT, false, 1, HWCAP_SHA2),
	HWCAP_CAP(SYS_ID_AA64ISAR0_EL1, ID_AA64ISAR0_CRC32_SHIFT, false, 1, HWCAP_CRC32),
	HWCAP_CAP(SYS_ID_AA64ISAR0_EL1, ID_AA64ISAR0_ATOMICS_SHIFT, false, 2, HWCAP_ATOMICS),
	HWCAP_CAP(SYS_ID_AA64ISAR0_EL1, ID_AA64ISAR0_RDM_SHIFT, false, 1, HWCAP_ASIMDRDM),
	HWCAP_CAP(SYS_ID_AA64ISAR0_EL1, ID_AA64ISAR0_FHM_SHIFT, false, 1, HWCAP_ASIMDFHM),
	HWCAP_CAP(SYS_ID_AA64PFR0_EL1, ID_AA64PFR0_FP_SHIFT, true, 0, HWCAP_FP),
	HWCAP_CAP(SYS_ID_AA64PFR0_EL1, ID_AA64PFR0_FP_SHIFT, true, 1, HWCAP_FPHP),
	HWCAP_CAP(SYS_ID_AA64PFR0_EL1, ID_AA64PFR0_ASIMD_SHIFT, true, 0, HWCAP_ASIMD),
	HWCAP_CAP(SYS_ID_AA64PFR0_EL1, ID_AA64PFR0_ASIMD_SHIFT, true, 1, HWCAP_ASIMDHP),
	HWCAP_CAP(SYS_ID_AA64ISAR1_EL1, ID_AA64ISAR1_DPB_SHIFT, false, 1, HWCAP_DCPOP),
	HWCAP_CAP(SYS_ID_AA64ISAR1_EL1, ID_AA64ISAR1_JSCVT_SHIFT, false, 1, HWCAP_JSCVT),
	HWCAP_CAP(SYS_ID_AA64ISAR1_EL1, ID_AA64ISAR1_FCMA_SHIFT, false, 1, HWCAP_FCMA),
	HWCAP_CAP(SYS_ID_AA64ISAR1_EL1, ID_AA64ISAR1_LRCPC_SHIFT, false, 1, HWCAP_LRCPC),
	{},
};

#undef HWCAP_CAP

namespace {

// The hardware capabilities of 32-bit programs: none are described.
const struct arm64_capability compat_elf_hwcaps[] = {
	{},
};

int run_enable(void *entry)
{
	auto *cap = (const struct arm64_capability *)entry;
	return cap->enable(cap);
}

} // namespace

extern "C" {

bool cpus_have_cap(unsigned int num)
{
	if (num >= ARM64_CAP_COUNT)
		return false;
	return (__atomic_load_n(&cpu_hwcaps[num / BITS_PER_LONG], __ATOMIC_RELAXED) >>
	        (num % BITS_PER_LONG)) & 1;
}

bool arm64_system_caps_final(void) { return READ_ONCE(sys_caps_final); }

bool arm64_cpuid_field_match(const struct arm64_capability *entry, int scope)
{
	u64 val;

	if (scope == CAP_SCOPE_SYSTEM) {
		val = cpufeature_sanitised_reg_value(entry->id_reg);
	} else {
		WARN_ON(preemptible_now());
		val = arm64_read_id_reg_local(entry->id_reg);
	}
	return cpuid_field(val, entry->field_shift, entry->is_signed) >= (s64)entry->min_value;
}

bool arm64_cpu_has_cap(const struct arm64_capability *table, unsigned int num)
{
	WARN_ON(preemptible_now());
	for (const struct arm64_capability *cap = table; cap->match; cap++) {
		if (cap->number == num && cap->match(cap, CAP_SCOPE_CPU))
			return true;
	}
	return false;
}

bool arm64_this_cpu_has_capability(unsigned int num)
{
	return arm64_cpu_has_cap(arm64_features, num) || arm64_cpu_has_cap(arm64_errata, num);
}

void arm64_detect_caps(const struct arm64_capability *table, const char *info)
{
	for (const struct arm64_capability *cap = table; cap->match; cap++) {
		if (!cap->match(cap, cap->scope))
			continue;
		if (cap->number >= ARM64_CAP_COUNT) {
			printk(KERN_WARNING "CPU features: Attempt to set an illegal CPU capability (%d >= %d)\n",
			       cap->number, ARM64_CAP_COUNT);
			continue;
		}
		if (!cpus_have_cap(cap->number) && cap->description)
			printk(KERN_INFO "CPU features: %s %s\n", info, cap->description);
		hwcap_set(cap->number);
	}
}

void arm64_enable_caps(const struct arm64_capability *table)
{
	for (const struct arm64_capability *cap = table; cap->match; cap++) {
		if (!cpus_have_cap(cap->number))
			continue;
		hwcap_key_enable(&cpu_hwcap_keys[cap->number]);
		// On every online CPU at once: KPTI's rewrite has them all meet
		// in the identity map.
		if (cap->enable)
			stop_machine(run_enable, (void *)cap, cpu_online_mask);
	}
}

void arm64_setup_elf_hwcaps(const struct arm64_capability *table)
{
	for (const struct arm64_capability *cap = table; cap->match; cap++) {
		if (!cap->match(cap, cap->scope))
			continue;
		if (WARN(cap->hwcap_kind != CAP_HWCAP, "CPU features: unknown hardware capability kind %d\n",
		         cap->hwcap_kind))
			continue;
		elf_hwcap |= cap->hwcap_bits;
	}
}

}

namespace {

constexpr int kL1CacheBytes = 128;

void check_cache_writeback_granule()
{
	u32 cwg = (cpufeature_sanitised_reg_value(SYS_CTR_EL0) >> CTR_CWG_SHIFT) & 0xf;
	int cls = cache_line_size();

	if (!cwg)
		printk(KERN_WARNING "CPU features: No Cache Writeback Granule information, "
		                    "assuming cache line size %d\n", cls);
	if (cls > kL1CacheBytes)
		printk(KERN_WARNING "CPU features: L1_CACHE_BYTES smaller than the Cache Writeback "
		                    "Granule (%d < %d)\n", kL1CacheBytes, cls);
}

} // namespace

extern "C" {

int cache_line_size(void)
{
	u32 cwg = (cpufeature_sanitised_reg_value(SYS_CTR_EL0) >> CTR_CWG_SHIFT) & 0xf;
	return cwg ? 4 << cwg : kL1CacheBytes;
}

void arm64_finalise_cpu_caps(void)
{
	arm64_detect_caps(arm64_features, "detected feature:");
	arm64_enable_caps(arm64_features);
	arm64_enable_errata();
	hwcap_key_enable(&arm64_const_caps_ready);

	elf_hwcap |= HWCAP_CPUID;
	arm64_setup_elf_hwcaps(arm64_elf_hwcaps);
	if (cpus_have_cap(ARM64_HAS_EL0_AARCH32))
		arm64_setup_elf_hwcaps(compat_elf_hwcaps);

	WRITE_ONCE(sys_caps_final, true);
	check_cache_writeback_granule();
}

bool arm64_local_cpu_caps_ok(void)
{
	int cpu = (int)smp_processor_id();

	if (!arm64_system_caps_final()) {
		arm64_errata_detect_local();
		return true;
	}
	if (!arm64_errata_verify_local())
		return false;

	for (const struct arm64_capability *cap = arm64_features; cap->match; cap++) {
		if (!cpus_have_cap(cap->number))
			continue;
		if (!cap->match(cap, CAP_SCOPE_CPU)) {
			printk(KERN_CRIT "CPU features: CPU%d: missing feature: %s\n", cpu, cap->description);
			return false;
		}
		if (cap->enable)
			cap->enable(cap);
	}

	for (const struct arm64_capability *cap = arm64_elf_hwcaps; cap->match; cap++) {
		if (!(elf_hwcap & cap->hwcap_bits))
			continue;
		if (!cap->match(cap, CAP_SCOPE_CPU)) {
			printk(KERN_CRIT "CPU features: CPU%d: missing HWCAP: %s\n", cpu, cap->description);
			return false;
		}
	}
	return true;
}

void arm64_verify_local_cpu_caps(void)
{
	arm64_verify_cpu_run_el();
	arm64_asid_bits_verify();
	if (!arm64_local_cpu_caps_ok())
		arm64_cpu_die_early();
}

}

// ---------------------------------------------------------------------------
// User-space reads of the identification registers.

extern "C" int arm64_mrs_emulate(struct pt_regs *regs, u32 insn)
{
	u32 sysreg = insn & SYS_REG_OPERAND_MASK;
	u64 val;

	if (sys_reg_Op0(sysreg) != 3 || sys_reg_Op1(sysreg) != 0 || sys_reg_CRn(sysreg) != 0)
		return -EINVAL;

	u32 crm = sys_reg_CRm(sysreg);
	if (crm >= 4 && crm <= 7) {
		// The AArch64 identification space: what every CPU of the system
		// has, with the fields user space must not rely on at their safe
		// values. Unallocated registers read as zero.
		struct arm64_id_reg *reg = arm64_id_reg_find(sysreg);
		val = reg ? (reg->sanitised & reg->user_mask) | reg->user_fixed : 0;
	} else if (crm == 0) {
		switch (sysreg) {
		case SYS_MIDR_EL1:
			val = read_cpuid_id();
			break;
		case SYS_MPIDR_EL1:
			// Only the reserved-one bit: which CPU runs the task is not
			// user space's business.
			val = 0x80000000ULL;
			break;
		case SYS_REVIDR_EL1:
			val = 0;
			break;
		default:
			return -EINVAL;
		}
	} else {
		return -EINVAL;
	}

	unsigned int rt = insn & 0x1f;
	if (rt != 31)
		regs->regs[rt] = val;
	regs->pc += 4;
	return 0;
}

namespace {

// Every AArch64 MRS executed at EL0 that the CPU refuses.
struct undef_hook mrs_hook = {
	.node = {},
	.instr_mask = 0xfff00000,
	.instr_val = 0xd5300000,
	.pstate_mask = PSR_MODE_MASK | PSR_MODE32_BIT,
	.pstate_val = PSR_MODE_EL0t,
	.fn = arm64_mrs_emulate,
};

int __init enable_mrs_emulation(void)
{
	undef_hook_add(&mrs_hook);
	return 0;
}

int dump_cpu_hwcaps(struct notifier_entry *nb, unsigned long action, void *data)
{
	printk(KERN_EMERG "CPU features: 0x%*pb\n", ARM64_CAP_COUNT, cpu_hwcaps);
	return 0;
}

struct notifier_entry cpu_hwcaps_panic_nb = {
	.notifier_call = dump_cpu_hwcaps,
	.next = nullptr,
	.priority = 0,
};

int __init register_cpu_hwcaps_dumper(void)
{
	atomic_notifier_chain_register(&panic_notifier_list, &cpu_hwcaps_panic_nb);
	return 0;
}

} // namespace

core_initcall(enable_mrs_emulation);
device_initcall(register_cpu_hwcaps_dumper);
