// A64 instruction generators, field encoders and decoders, and classifiers.
// Pure functions of their operands: the text writers are in patching.cpp.
#include <zorva/kernel.h>
#include <zorva/printk.h>
#include <zorva/bug.h>
#include <asm/insn.h>

namespace {

// Bits 28:25 select the encoding group.
constexpr aarch64_insn_encoding_class kClassByOp0[16] = {
	AARCH64_INSN_CLS_UNKNOWN,   AARCH64_INSN_CLS_UNKNOWN,   AARCH64_INSN_CLS_UNKNOWN,
	AARCH64_INSN_CLS_UNKNOWN,   AARCH64_INSN_CLS_LDST,      AARCH64_INSN_CLS_DP_REG,
	AARCH64_INSN_CLS_LDST,      AARCH64_INSN_CLS_DP_FPSIMD, AARCH64_INSN_CLS_DP_IMM,
	AARCH64_INSN_CLS_DP_IMM,    AARCH64_INSN_CLS_BR_SYS,    AARCH64_INSN_CLS_BR_SYS,
	AARCH64_INSN_CLS_LDST,      AARCH64_INSN_CLS_DP_REG,    AARCH64_INSN_CLS_LDST,
	AARCH64_INSN_CLS_DP_FPSIMD,
};

// Position and width of each immediate field; ADR's is split and handled
// apart.
struct imm_field {
	u32 shift;
	u32 width;
};
constexpr imm_field kImmFields[AARCH64_INSN_IMM_MAX] = {
	{0, 0},   // ADR
	{0, 26},  // IMM_26
	{5, 19},  // IMM_19
	{5, 16},  // IMM_16
	{5, 14},  // IMM_14
	{10, 12}, // IMM_12
	{12, 9},  // IMM_9
	{15, 7},  // IMM_7
	{10, 6},  // IMM_6
	{10, 6},  // IMM_S
	{16, 6},  // IMM_R
	{22, 1},  // IMM_N
};

constexpr u32 kAdrImmLoShift = 29, kAdrImmLoMask = 0x3;
constexpr u32 kAdrImmHiShift = 5, kAdrImmHiMask = 0x7ffff;

constexpr u32 kSfBit = 1U << 31;	// 64-bit operation
constexpr u32 kNBit = 1U << 22;	// 64-bit element (bitfield, EXTR, bitmask immediates)
constexpr u32 kAddSubShift12 = 1U << 22;
constexpr u32 kMoveWideHwShift = 21;

constexpr long kSZ_1M = 1L << 20;
constexpr long kSZ_128M = 1L << 27;

s64 sign_extend(u64 value, unsigned bits)
{
	return (s64)(value << (64 - bits)) >> (64 - bits);
}

// Sets the operand width (the sf bit) of instructions whose 32- and 64-bit
// forms differ only there.
u32 encode_variant(const char *fn, u32 insn, enum aarch64_insn_variant variant)
{
	switch (variant) {
	case AARCH64_INSN_VARIANT_32BIT:
		return insn;
	case AARCH64_INSN_VARIANT_64BIT:
		return insn | kSfBit;
	default:
		pr_err("%s: unknown variant encoding %d\n", fn, variant);
		return AARCH64_BREAK_FAULT;
	}
}

// Sets the sf and N bits of the bitfield and extract instructions, whose 64-bit
// forms have both; returns the highest bit number of the width (31 or 63), or
// -1 after reporting an unknown variant.
int encode_variant_sf_n(const char *fn, u32 *insn, enum aarch64_insn_variant variant)
{
	switch (variant) {
	case AARCH64_INSN_VARIANT_32BIT:
		return 31;
	case AARCH64_INSN_VARIANT_64BIT:
		*insn |= kSfBit | kNBit;
		return 63;
	default:
		pr_err("%s: unknown variant encoding %d\n", fn, variant);
		return -1;
	}
}

// The byte offset from pc to addr when both are instruction addresses and it
// lies in [-range, range); otherwise reports and returns `range`, which no
// valid offset equals.
long branch_offset(const char *fn, unsigned long pc, unsigned long addr, long range)
{
	if ((pc & 3) || (addr & 3)) {
		pr_err("%s: A64 instructions must be word aligned\n", fn);
		return range;
	}
	long offset = (long)addr - (long)pc;
	if (offset < -range || offset >= range) {
		pr_err("%s: offset out of range\n", fn);
		return range;
	}
	return offset;
}

u32 encode_regs(u32 insn, enum aarch64_insn_register_type t1, enum aarch64_insn_register r1,
                enum aarch64_insn_register_type t2, enum aarch64_insn_register r2)
{
	insn = aarch64_insn_encode_register(t1, insn, r1);
	return aarch64_insn_encode_register(t2, insn, r2);
}

// A logical (bitmask) immediate: a run of ones, rotated, repeated in every
// element of 2, 4, ..., 64 bits. Encodes N:immr:imms into insn and sets the
// operand width; 0, all ones and values with no such form cannot be
// encoded.
u32 aarch64_encode_immediate(u64 imm, enum aarch64_insn_variant variant, u32 insn)
{
	unsigned size;
	u64 mask;

	switch (variant) {
	case AARCH64_INSN_VARIANT_32BIT:
		size = 32;
		mask = 0xffffffffULL;
		break;
	case AARCH64_INSN_VARIANT_64BIT:
		insn |= kSfBit;
		size = 64;
		mask = ~0ULL;
		break;
	default:
		pr_err("%s: unknown variant encoding %d\n", __func__, variant);
		return AARCH64_BREAK_FAULT;
	}
	if (imm & ~mask)
		return AARCH64_BREAK_FAULT;
	if (imm == 0 || imm == mask)
		return AARCH64_BREAK_FAULT;

	// The smallest element the value repeats in.
	while (size > 2) {
		unsigned half = size / 2;
		u64 half_mask = (1ULL << half) - 1;
		if ((imm & half_mask) != ((imm >> half) & half_mask))
			break;
		size = half;
		mask = half_mask;
	}
	u64 elem = imm & mask;
	unsigned ones = (unsigned)__builtin_popcountll(elem);
	u64 run = (1ULL << ones) - 1;	// ones < size <= 64: elem is neither 0 nor all ones

	// The right rotation that brings the run down to bit 0.
	unsigned rot;
	for (rot = 0; rot < size; rot++) {
		u64 r = rot ? ((elem >> rot) | (elem << (size - rot))) & mask : elem;
		if (r == run)
			break;
	}
	if (rot == size)
		return AARCH64_BREAK_FAULT;	// the ones are not one contiguous run

	u32 immr = (size - rot) & (size - 1);
	// imms: the run length minus one under the element-size marker (the top
	// bits of imms, inverted element size); N alone marks 64-bit elements.
	u32 imms = (u32)(ones - 1) | (size == 64 ? 0 : (~(size * 2 - 1) & 0x3f));
	insn = aarch64_insn_encode_immediate(AARCH64_INSN_IMM_N, insn, size == 64);
	insn = aarch64_insn_encode_immediate(AARCH64_INSN_IMM_R, insn, immr);
	return aarch64_insn_encode_immediate(AARCH64_INSN_IMM_S, insn, imms);
}

// The prefetch operation in the Rt field: type, target level and policy.
u32 aarch64_insn_encode_prfm_imm(enum aarch64_insn_prfm_type type,
                                 enum aarch64_insn_prfm_target target,
                                 enum aarch64_insn_prfm_policy policy, u32 insn)
{
	if ((unsigned)type > AARCH64_INSN_PRFM_TYPE_PST) {
		pr_err("%s: unknown prfm type encoding %d\n", __func__, type);
		return AARCH64_BREAK_FAULT;
	}
	if ((unsigned)target > AARCH64_INSN_PRFM_TARGET_L3) {
		pr_err("%s: unknown prfm target encoding %d\n", __func__, target);
		return AARCH64_BREAK_FAULT;
	}
	if ((unsigned)policy > AARCH64_INSN_PRFM_POLICY_STRM) {
		pr_err("%s: unknown prfm policy encoding %d\n", __func__, policy);
		return AARCH64_BREAK_FAULT;
	}
	u32 prfop = ((u32)type << 3) | ((u32)target << 1) | (u32)policy;
	return (insn & ~0x1fU) | prfop;
}

} // namespace

extern "C" {

// ---------------------------------------------------------------------------
// Classification.

enum aarch64_insn_encoding_class arm64_insn_class(u32 insn)
{
	return kClassByOp0[(insn >> 25) & 0xf];
}

// A hint that does nothing architecturally visible: every hint except the
// ones that wait, wake or yield.
bool arm64_insn_is_nop(u32 insn)
{
	if (!arm64_insn_is_hint(insn))
		return false;
	switch (insn & 0xfe0) {
	case AARCH64_INSN_HINT_YIELD:
	case AARCH64_INSN_HINT_WFE:
	case AARCH64_INSN_HINT_WFI:
	case AARCH64_INSN_HINT_SEV:
	case AARCH64_INSN_HINT_SEVL:
		return false;
	default:
		return true;
	}
}

bool arm64_insn_is_branch_imm(u32 insn)
{
	return (insn & 0x7c000000) == 0x14000000 ||	// B, BL
	       (insn & 0x7c000000) == 0x34000000 ||	// CBZ, CBNZ, TBZ, TBNZ
	       (insn & 0xff000010) == 0x54000000;	// B.cond
}

bool arm64_insn_is_branch(u32 insn)
{
	return arm64_insn_is_branch_imm(insn) || (insn & 0xfffffc1f) == 0xd65f0000 ||	// RET
	       (insn & 0xffdffc1f) == 0xd61f0000;	// BR, BLR
}

// PC-relative data accesses: code using them cannot be moved unchanged.
bool arm64_insn_uses_literal(u32 insn)
{
	return arm64_insn_is_ldr_lit(insn) || arm64_insn_is_ldrsw_lit(insn) ||
	       (insn & 0x1f000000) == 0x10000000 ||	// ADR, ADRP
	       arm64_insn_is_prfm_lit(insn);
}

// Instructions a CPU may fetch half-way through being replaced without
// harm, so that one of them can replace another while other CPUs run it.
static bool hotpatch_safe_one(u32 insn)
{
	if (arm64_insn_class(insn) != AARCH64_INSN_CLS_BR_SYS)
		return false;
	return arm64_insn_is_b(insn) || arm64_insn_is_bl(insn) || arm64_insn_is_svc(insn) ||
	       arm64_insn_is_hvc(insn) || arm64_insn_is_smc(insn) || arm64_insn_is_brk(insn) ||
	       arm64_insn_is_nop(insn);
}

bool arm64_insn_hotpatch_safe(u32 old_insn, u32 new_insn)
{
	return hotpatch_safe_one(old_insn) && hotpatch_safe_one(new_insn);
}

// The system-register operand of MRS/MSR: op0, op1, CRn, CRm, op2.
u32 arm64_insn_sysreg_field(u32 insn)
{
	return (insn >> 5) & 0xffff;
}

// ---------------------------------------------------------------------------
// Fields.

u64 aarch64_insn_decode_immediate(enum aarch64_insn_imm_type type, u32 insn)
{
	if (type == AARCH64_INSN_IMM_ADR) {
		u64 lo = (insn >> kAdrImmLoShift) & kAdrImmLoMask;
		u64 hi = (insn >> kAdrImmHiShift) & kAdrImmHiMask;
		return (hi << 2) | lo;
	}
	if ((unsigned)type >= AARCH64_INSN_IMM_MAX) {
		pr_err("aarch64_insn_decode_immediate: unknown immediate encoding %d\n", type);
		return 0;
	}
	const imm_field f = kImmFields[type];
	return (insn >> f.shift) & ((1U << f.width) - 1);
}

u32 aarch64_insn_encode_immediate(enum aarch64_insn_imm_type type, u32 insn, u64 imm)
{
	if (insn == AARCH64_BREAK_FAULT)
		return AARCH64_BREAK_FAULT;
	if (type == AARCH64_INSN_IMM_ADR) {
		insn &= ~((kAdrImmLoMask << kAdrImmLoShift) | (kAdrImmHiMask << kAdrImmHiShift));
		insn |= (u32)(imm & kAdrImmLoMask) << kAdrImmLoShift;
		insn |= (u32)((imm >> 2) & kAdrImmHiMask) << kAdrImmHiShift;
		return insn;
	}
	if ((unsigned)type >= AARCH64_INSN_IMM_MAX) {
		pr_err("aarch64_insn_encode_immediate: unknown immediate encoding %d\n", type);
		return AARCH64_BREAK_FAULT;
	}
	const imm_field f = kImmFields[type];
	u32 mask = (1U << f.width) - 1;
	insn &= ~(mask << f.shift);
	insn |= ((u32)imm & mask) << f.shift;
	return insn;
}

static int register_shift(enum aarch64_insn_register_type type)
{
	switch (type) {
	case AARCH64_INSN_REGTYPE_RT:
	case AARCH64_INSN_REGTYPE_RD:
		return 0;
	case AARCH64_INSN_REGTYPE_RN:
		return 5;
	case AARCH64_INSN_REGTYPE_RT2:
	case AARCH64_INSN_REGTYPE_RA:
		return 10;
	case AARCH64_INSN_REGTYPE_RM:
	case AARCH64_INSN_REGTYPE_RS:
		return 16;
	default:
		return -1;
	}
}

u32 aarch64_insn_decode_register(enum aarch64_insn_register_type type, u32 insn)
{
	int shift = register_shift(type);
	if (shift < 0) {
		pr_err("%s: unknown register type encoding %d\n", __func__, type);
		return 0;
	}
	return (insn >> shift) & 0x1f;
}

u32 aarch64_insn_encode_register(enum aarch64_insn_register_type type, u32 insn,
                                 enum aarch64_insn_register reg)
{
	if (insn == AARCH64_BREAK_FAULT)
		return AARCH64_BREAK_FAULT;
	if ((unsigned)reg > AARCH64_INSN_REG_SP) {
		pr_err("%s: unknown register encoding %d\n", __func__, reg);
		return AARCH64_BREAK_FAULT;
	}
	int shift = register_shift(type);
	if (shift < 0) {
		pr_err("%s: unknown register type encoding %d\n", __func__, type);
		return AARCH64_BREAK_FAULT;
	}
	insn &= ~(0x1fU << shift);
	return insn | ((u32)reg << shift);
}

u32 aarch64_insn_encode_ldst_size(enum aarch64_insn_size_type type, u32 insn)
{
	if (insn == AARCH64_BREAK_FAULT)
		return AARCH64_BREAK_FAULT;
	if ((unsigned)type > AARCH64_INSN_SIZE_64) {
		pr_err("%s: unknown size encoding %d\n", __func__, type);
		return AARCH64_BREAK_FAULT;
	}
	return (insn & ~(3U << 30)) | ((u32)type << 30);
}

// ---------------------------------------------------------------------------
// Branch targets and page offsets.

s32 arm64_insn_get_branch_offset(u32 insn)
{
	if (arm64_insn_is_b(insn) || arm64_insn_is_bl(insn))
		return (s32)(sign_extend(aarch64_insn_decode_immediate(AARCH64_INSN_IMM_26, insn), 26) * 4);
	if (arm64_insn_is_cbz(insn) || arm64_insn_is_cbnz(insn) || arm64_insn_is_bcond(insn))
		return (s32)(sign_extend(aarch64_insn_decode_immediate(AARCH64_INSN_IMM_19, insn), 19) * 4);
	if (arm64_insn_is_tbz(insn) || arm64_insn_is_tbnz(insn))
		return (s32)(sign_extend(aarch64_insn_decode_immediate(AARCH64_INSN_IMM_14, insn), 14) * 4);
	BUG();
}

u32 arm64_insn_set_branch_offset(u32 insn, s32 offset)
{
	if (arm64_insn_is_b(insn) || arm64_insn_is_bl(insn))
		return aarch64_insn_encode_immediate(AARCH64_INSN_IMM_26, insn, (u64)(s64)(offset >> 2));
	if (arm64_insn_is_cbz(insn) || arm64_insn_is_cbnz(insn) || arm64_insn_is_bcond(insn))
		return aarch64_insn_encode_immediate(AARCH64_INSN_IMM_19, insn, (u64)(s64)(offset >> 2));
	if (arm64_insn_is_tbz(insn) || arm64_insn_is_tbnz(insn))
		return aarch64_insn_encode_immediate(AARCH64_INSN_IMM_14, insn, (u64)(s64)(offset >> 2));
	BUG();
}

// ADRP reaches +-4 GiB in 4 KiB pages: the offset is signed and wider than
// 32 bits.
s64 arm64_insn_adrp_get_offset(u32 insn)
{
	BUG_ON(!arm64_insn_is_adrp(insn));
	return sign_extend(aarch64_insn_decode_immediate(AARCH64_INSN_IMM_ADR, insn), 21) * 4096;
}

u32 arm64_insn_adrp_set_offset(u32 insn, s64 offset)
{
	BUG_ON(!arm64_insn_is_adrp(insn));
	return aarch64_insn_encode_immediate(AARCH64_INSN_IMM_ADR, insn, (u64)(offset >> 12));
}

// ---------------------------------------------------------------------------
// Generators.

u32 aarch64_insn_gen_branch_imm(unsigned long pc, unsigned long addr,
                                enum aarch64_insn_branch_type type)
{
	long offset = branch_offset(__func__, pc, addr, kSZ_128M);
	if (offset == kSZ_128M)
		return AARCH64_BREAK_FAULT;

	u32 insn;
	switch (type) {
	case AARCH64_INSN_BRANCH_NOLINK:
		insn = 0x14000000;
		break;
	case AARCH64_INSN_BRANCH_LINK:
		insn = 0x94000000;
		break;
	default:
		pr_err("%s: unknown branch encoding %d\n", __func__, type);
		return AARCH64_BREAK_FAULT;
	}
	return aarch64_insn_encode_immediate(AARCH64_INSN_IMM_26, insn, (u64)(offset >> 2));
}

u32 aarch64_insn_gen_comp_branch_imm(unsigned long pc, unsigned long addr,
                                     enum aarch64_insn_register reg,
                                     enum aarch64_insn_variant variant,
                                     enum aarch64_insn_branch_type type)
{
	long offset = branch_offset(__func__, pc, addr, kSZ_1M);
	if (offset == kSZ_1M)
		return AARCH64_BREAK_FAULT;

	u32 insn;
	switch (type) {
	case AARCH64_INSN_BRANCH_COMP_ZERO:
		insn = 0x34000000;
		break;
	case AARCH64_INSN_BRANCH_COMP_NONZERO:
		insn = 0x35000000;
		break;
	default:
		pr_err("%s: unknown branch encoding %d\n", __func__, type);
		return AARCH64_BREAK_FAULT;
	}
	insn = encode_variant(__func__, insn, variant);
	insn = aarch64_insn_encode_register(AARCH64_INSN_REGTYPE_RT, insn, reg);
	return aarch64_insn_encode_immediate(AARCH64_INSN_IMM_19, insn, (u64)(offset >> 2));
}

u32 aarch64_insn_gen_cond_branch_imm(unsigned long pc, unsigned long addr,
                                     enum aarch64_insn_condition cond)
{
	long offset = branch_offset(__func__, pc, addr, kSZ_1M);
	if (offset == kSZ_1M)
		return AARCH64_BREAK_FAULT;
	if ((unsigned)cond > AARCH64_INSN_COND_AL) {
		pr_err("%s: unknown condition encoding %d\n", __func__, cond);
		return AARCH64_BREAK_FAULT;
	}
	u32 insn = 0x54000000 | (u32)cond;
	return aarch64_insn_encode_immediate(AARCH64_INSN_IMM_19, insn, (u64)(offset >> 2));
}

u32 arm64_insn_gen_hint(enum aarch64_insn_hint_op op)
{
	return AARCH64_INSN_NOP | (u32)op;
}

u32 aarch64_insn_make_nop(void)
{
	return arm64_insn_gen_hint(AARCH64_INSN_HINT_NOP);
}

u32 aarch64_insn_gen_branch_reg(enum aarch64_insn_register reg, enum aarch64_insn_branch_type type)
{
	u32 insn;
	switch (type) {
	case AARCH64_INSN_BRANCH_NOLINK:
		insn = 0xd61f0000;
		break;
	case AARCH64_INSN_BRANCH_LINK:
		insn = 0xd63f0000;
		break;
	case AARCH64_INSN_BRANCH_RETURN:
		insn = 0xd65f0000;
		break;
	default:
		pr_err("%s: unknown branch encoding %d\n", __func__, type);
		return AARCH64_BREAK_FAULT;
	}
	return aarch64_insn_encode_register(AARCH64_INSN_REGTYPE_RN, insn, reg);
}

u32 aarch64_insn_gen_load_store_reg(enum aarch64_insn_register reg, enum aarch64_insn_register base,
                                    enum aarch64_insn_register offset,
                                    enum aarch64_insn_size_type size,
                                    enum aarch64_insn_ldst_type type)
{
	u32 insn;
	switch (type) {
	case AARCH64_INSN_LDST_LOAD_REG_OFFSET:
		insn = 0x38606800;
		break;
	case AARCH64_INSN_LDST_STORE_REG_OFFSET:
		insn = 0x38206800;
		break;
	default:
		pr_err("%s: unknown load/store encoding %d\n", __func__, type);
		return AARCH64_BREAK_FAULT;
	}
	insn = aarch64_insn_encode_ldst_size(size, insn);
	insn = encode_regs(insn, AARCH64_INSN_REGTYPE_RT, reg, AARCH64_INSN_REGTYPE_RN, base);
	return aarch64_insn_encode_register(AARCH64_INSN_REGTYPE_RM, insn, offset);
}

u32 aarch64_insn_gen_load_store_pair(enum aarch64_insn_register reg1,
                                     enum aarch64_insn_register reg2,
                                     enum aarch64_insn_register base, int offset,
                                     enum aarch64_insn_variant variant,
                                     enum aarch64_insn_ldst_type type)
{
	u32 insn;
	switch (type) {
	case AARCH64_INSN_LDST_LOAD_PAIR_PRE_INDEX:
		insn = 0x29c00000;
		break;
	case AARCH64_INSN_LDST_STORE_PAIR_PRE_INDEX:
		insn = 0x29800000;
		break;
	case AARCH64_INSN_LDST_LOAD_PAIR_POST_INDEX:
		insn = 0x28c00000;
		break;
	case AARCH64_INSN_LDST_STORE_PAIR_POST_INDEX:
		insn = 0x28800000;
		break;
	default:
		pr_err("%s: unknown load/store encoding %d\n", __func__, type);
		return AARCH64_BREAK_FAULT;
	}

	int shift;
	switch (variant) {
	case AARCH64_INSN_VARIANT_32BIT:
		if ((offset & 0x3) || offset < -256 || offset > 252) {
			pr_err("%s: offset must be multiples of 4 in the range of [-256, 252] %d\n",
			       __func__, offset);
			return AARCH64_BREAK_FAULT;
		}
		shift = 2;
		break;
	case AARCH64_INSN_VARIANT_64BIT:
		if ((offset & 0x7) || offset < -512 || offset > 504) {
			pr_err("%s: offset must be multiples of 8 in the range of [-512, 504] %d\n",
			       __func__, offset);
			return AARCH64_BREAK_FAULT;
		}
		shift = 3;
		insn |= kSfBit;
		break;
	default:
		pr_err("%s: unknown variant encoding %d\n", __func__, variant);
		return AARCH64_BREAK_FAULT;
	}

	insn = encode_regs(insn, AARCH64_INSN_REGTYPE_RT, reg1, AARCH64_INSN_REGTYPE_RT2, reg2);
	insn = aarch64_insn_encode_register(AARCH64_INSN_REGTYPE_RN, insn, base);
	return aarch64_insn_encode_immediate(AARCH64_INSN_IMM_7, insn, (u64)(s64)(offset >> shift));
}

u32 aarch64_insn_gen_load_store_ex(enum aarch64_insn_register reg, enum aarch64_insn_register base,
                                   enum aarch64_insn_register state,
                                   enum aarch64_insn_size_type size,
                                   enum aarch64_insn_ldst_type type)
{
	u32 insn;
	switch (type) {
	case AARCH64_INSN_LDST_LOAD_EX:
		insn = 0x08400000;
		break;
	case AARCH64_INSN_LDST_STORE_EX:
		insn = 0x08000000;
		break;
	default:
		pr_err("%s: unknown load/store exclusive encoding %d\n", __func__, type);
		return AARCH64_BREAK_FAULT;
	}
	insn = aarch64_insn_encode_ldst_size(size, insn);
	insn = encode_regs(insn, AARCH64_INSN_REGTYPE_RT, reg, AARCH64_INSN_REGTYPE_RN, base);
	insn = aarch64_insn_encode_register(AARCH64_INSN_REGTYPE_RT2, insn, AARCH64_INSN_REG_ZR);
	return aarch64_insn_encode_register(AARCH64_INSN_REGTYPE_RS, insn, state);
}

u32 aarch64_insn_gen_prfm(enum aarch64_insn_register base, enum aarch64_insn_prfm_type type,
                          enum aarch64_insn_prfm_target target,
                          enum aarch64_insn_prfm_policy policy)
{
	u32 insn = aarch64_insn_encode_prfm_imm(type, target, policy, 0xf9800000);
	insn = aarch64_insn_encode_register(AARCH64_INSN_REGTYPE_RN, insn, base);
	return aarch64_insn_encode_immediate(AARCH64_INSN_IMM_12, insn, 0);
}

u32 aarch64_insn_gen_add_sub_imm(enum aarch64_insn_register dst, enum aarch64_insn_register src,
                                 int imm, enum aarch64_insn_variant variant,
                                 enum aarch64_insn_adsb_type type)
{
	u32 insn;
	switch (type) {
	case AARCH64_INSN_ADSB_ADD:
		insn = 0x11000000;
		break;
	case AARCH64_INSN_ADSB_SUB:
		insn = 0x51000000;
		break;
	case AARCH64_INSN_ADSB_ADD_SETFLAGS:
		insn = 0x31000000;
		break;
	case AARCH64_INSN_ADSB_SUB_SETFLAGS:
		insn = 0x71000000;
		break;
	default:
		pr_err("%s: unknown add/sub encoding %d\n", __func__, type);
		return AARCH64_BREAK_FAULT;
	}
	insn = encode_variant(__func__, insn, variant);
	if (insn == AARCH64_BREAK_FAULT)
		return insn;

	// 12 bits, or 12 bits shifted left by 12.
	if (imm & ~((1 << 24) - 1))
		goto bad_imm;
	if (imm & ~0xfff) {
		if (imm & 0xfff)
			goto bad_imm;
		imm >>= 12;
		insn |= kAddSubShift12;
	}
	insn = encode_regs(insn, AARCH64_INSN_REGTYPE_RD, dst, AARCH64_INSN_REGTYPE_RN, src);
	return aarch64_insn_encode_immediate(AARCH64_INSN_IMM_12, insn, (u64)imm);

bad_imm:
	pr_err("%s: invalid immediate encoding %d\n", __func__, imm);
	return AARCH64_BREAK_FAULT;
}

u32 aarch64_insn_gen_bitfield(enum aarch64_insn_register dst, enum aarch64_insn_register src,
                              int immr, int imms, enum aarch64_insn_variant variant,
                              enum aarch64_insn_bitfield_type type)
{
	u32 insn;
	switch (type) {
	case AARCH64_INSN_BITFIELD_MOVE:
		insn = 0x33000000;
		break;
	case AARCH64_INSN_BITFIELD_MOVE_UNSIGNED:
		insn = 0x53000000;
		break;
	case AARCH64_INSN_BITFIELD_MOVE_SIGNED:
		insn = 0x13000000;
		break;
	default:
		pr_err("%s: unknown bitfield encoding %d\n", __func__, type);
		return AARCH64_BREAK_FAULT;
	}

	int mask = encode_variant_sf_n(__func__, &insn, variant);
	if (mask < 0)
		return AARCH64_BREAK_FAULT;
	if (immr & ~mask) {
		pr_err("%s: invalid immr encoding %d\n", __func__, immr);
		return AARCH64_BREAK_FAULT;
	}
	if (imms & ~mask) {
		pr_err("%s: invalid imms encoding %d\n", __func__, imms);
		return AARCH64_BREAK_FAULT;
	}
	insn = encode_regs(insn, AARCH64_INSN_REGTYPE_RD, dst, AARCH64_INSN_REGTYPE_RN, src);
	insn = aarch64_insn_encode_immediate(AARCH64_INSN_IMM_R, insn, (u64)immr);
	return aarch64_insn_encode_immediate(AARCH64_INSN_IMM_S, insn, (u64)imms);
}

u32 aarch64_insn_gen_movewide(enum aarch64_insn_register dst, int imm, int shift,
                              enum aarch64_insn_variant variant,
                              enum aarch64_insn_movewide_type type)
{
	u32 insn;
	switch (type) {
	case AARCH64_INSN_MOVEWIDE_ZERO:
		insn = 0x52800000;
		break;
	case AARCH64_INSN_MOVEWIDE_KEEP:
		insn = 0x72800000;
		break;
	case AARCH64_INSN_MOVEWIDE_INVERSE:
		insn = 0x12800000;
		break;
	default:
		pr_err("%s: unknown movewide encoding %d\n", __func__, type);
		return AARCH64_BREAK_FAULT;
	}
	if (imm & ~0xffff) {
		pr_err("%s: invalid immediate encoding %d\n", __func__, imm);
		return AARCH64_BREAK_FAULT;
	}

	switch (variant) {
	case AARCH64_INSN_VARIANT_32BIT:
		if (shift != 0 && shift != 16) {
			pr_err("%s: invalid shift encoding %d\n", __func__, shift);
			return AARCH64_BREAK_FAULT;
		}
		break;
	case AARCH64_INSN_VARIANT_64BIT:
		insn |= kSfBit;
		if (shift != 0 && shift != 16 && shift != 32 && shift != 48) {
			pr_err("%s: invalid shift encoding %d\n", __func__, shift);
			return AARCH64_BREAK_FAULT;
		}
		break;
	default:
		pr_err("%s: unknown variant encoding %d\n", __func__, variant);
		return AARCH64_BREAK_FAULT;
	}

	insn |= (u32)(shift / 16) << kMoveWideHwShift;
	insn = aarch64_insn_encode_register(AARCH64_INSN_REGTYPE_RD, insn, dst);
	return aarch64_insn_encode_immediate(AARCH64_INSN_IMM_16, insn, (u64)imm);
}

// Register operands shifted left: the shift must be below the operand width.
static u32 encode_shifted_reg(const char *fn, u32 insn, enum aarch64_insn_register dst,
                              enum aarch64_insn_register src, enum aarch64_insn_register reg,
                              int shift, enum aarch64_insn_variant variant)
{
	switch (variant) {
	case AARCH64_INSN_VARIANT_32BIT:
		if (shift & ~31) {
			pr_err("%s: invalid shift encoding %d\n", fn, shift);
			return AARCH64_BREAK_FAULT;
		}
		break;
	case AARCH64_INSN_VARIANT_64BIT:
		insn |= kSfBit;
		if (shift & ~63) {
			pr_err("%s: invalid shift encoding %d\n", fn, shift);
			return AARCH64_BREAK_FAULT;
		}
		break;
	default:
		pr_err("%s: unknown variant encoding %d\n", fn, variant);
		return AARCH64_BREAK_FAULT;
	}
	insn = encode_regs(insn, AARCH64_INSN_REGTYPE_RD, dst, AARCH64_INSN_REGTYPE_RN, src);
	insn = aarch64_insn_encode_register(AARCH64_INSN_REGTYPE_RM, insn, reg);
	return aarch64_insn_encode_immediate(AARCH64_INSN_IMM_6, insn, (u64)shift);
}

u32 aarch64_insn_gen_add_sub_shifted_reg(enum aarch64_insn_register dst,
                                         enum aarch64_insn_register src,
                                         enum aarch64_insn_register reg, int shift,
                                         enum aarch64_insn_variant variant,
                                         enum aarch64_insn_adsb_type type)
{
	u32 insn;
	switch (type) {
	case AARCH64_INSN_ADSB_ADD:
		insn = 0x0b000000;
		break;
	case AARCH64_INSN_ADSB_SUB:
		insn = 0x4b000000;
		break;
	case AARCH64_INSN_ADSB_ADD_SETFLAGS:
		insn = 0x2b000000;
		break;
	case AARCH64_INSN_ADSB_SUB_SETFLAGS:
		insn = 0x6b000000;
		break;
	default:
		pr_err("%s: unknown add/sub encoding %d\n", __func__, type);
		return AARCH64_BREAK_FAULT;
	}
	return encode_shifted_reg(__func__, insn, dst, src, reg, shift, variant);
}

u32 aarch64_insn_gen_data1(enum aarch64_insn_register dst, enum aarch64_insn_register src,
                           enum aarch64_insn_variant variant, enum aarch64_insn_data1_type type)
{
	u32 insn;
	switch (type) {
	case AARCH64_INSN_DATA1_REVERSE_16:
		insn = 0x5ac00400;
		break;
	case AARCH64_INSN_DATA1_REVERSE_32:
		insn = 0x5ac00800;
		break;
	case AARCH64_INSN_DATA1_REVERSE_64:
		if (variant != AARCH64_INSN_VARIANT_64BIT) {
			pr_err("%s: invalid variant for reverse64 %d\n", __func__, variant);
			return AARCH64_BREAK_FAULT;
		}
		insn = 0xdac00c00;
		break;
	default:
		pr_err("%s: unknown data1 encoding %d\n", __func__, type);
		return AARCH64_BREAK_FAULT;
	}
	insn = encode_variant(__func__, insn, variant);
	return encode_regs(insn, AARCH64_INSN_REGTYPE_RD, dst, AARCH64_INSN_REGTYPE_RN, src);
}

u32 aarch64_insn_gen_data2(enum aarch64_insn_register dst, enum aarch64_insn_register src,
                           enum aarch64_insn_register reg, enum aarch64_insn_variant variant,
                           enum aarch64_insn_data2_type type)
{
	u32 insn;
	switch (type) {
	case AARCH64_INSN_DATA2_UDIV:
		insn = 0x1ac00800;
		break;
	case AARCH64_INSN_DATA2_SDIV:
		insn = 0x1ac00c00;
		break;
	case AARCH64_INSN_DATA2_LSLV:
		insn = 0x1ac02000;
		break;
	case AARCH64_INSN_DATA2_LSRV:
		insn = 0x1ac02400;
		break;
	case AARCH64_INSN_DATA2_ASRV:
		insn = 0x1ac02800;
		break;
	case AARCH64_INSN_DATA2_RORV:
		insn = 0x1ac02c00;
		break;
	default:
		pr_err("%s: unknown data2 encoding %d\n", __func__, type);
		return AARCH64_BREAK_FAULT;
	}
	insn = encode_variant(__func__, insn, variant);
	insn = encode_regs(insn, AARCH64_INSN_REGTYPE_RD, dst, AARCH64_INSN_REGTYPE_RN, src);
	return aarch64_insn_encode_register(AARCH64_INSN_REGTYPE_RM, insn, reg);
}

u32 aarch64_insn_gen_data3(enum aarch64_insn_register dst, enum aarch64_insn_register src,
                           enum aarch64_insn_register reg1, enum aarch64_insn_register reg2,
                           enum aarch64_insn_variant variant, enum aarch64_insn_data3_type type)
{
	u32 insn;
	switch (type) {
	case AARCH64_INSN_DATA3_MADD:
		insn = 0x1b000000;
		break;
	case AARCH64_INSN_DATA3_MSUB:
		insn = 0x1b008000;
		break;
	default:
		pr_err("%s: unknown data3 encoding %d\n", __func__, type);
		return AARCH64_BREAK_FAULT;
	}
	insn = encode_variant(__func__, insn, variant);
	insn = encode_regs(insn, AARCH64_INSN_REGTYPE_RD, dst, AARCH64_INSN_REGTYPE_RA, src);
	return encode_regs(insn, AARCH64_INSN_REGTYPE_RN, reg1, AARCH64_INSN_REGTYPE_RM, reg2);
}

u32 aarch64_insn_gen_logical_shifted_reg(enum aarch64_insn_register dst,
                                         enum aarch64_insn_register src,
                                         enum aarch64_insn_register reg, int shift,
                                         enum aarch64_insn_variant variant,
                                         enum aarch64_insn_logic_type type)
{
	static constexpr u32 kBase[] = {
		0x0a000000, // AND
		0x0a200000, // BIC
		0x2a000000, // ORR
		0x2a200000, // ORN
		0x4a000000, // EOR
		0x4a200000, // EON
		0x6a000000, // ANDS
		0x6a200000, // BICS
	};
	if ((unsigned)type >= ARRAY_SIZE(kBase)) {
		pr_err("%s: unknown logical encoding %d\n", __func__, type);
		return AARCH64_BREAK_FAULT;
	}
	return encode_shifted_reg(__func__, kBase[type], dst, src, reg, shift, variant);
}

u32 aarch64_insn_gen_logical_immediate(enum aarch64_insn_logic_type type,
                                       enum aarch64_insn_variant variant,
                                       enum aarch64_insn_register src,
                                       enum aarch64_insn_register dst, u64 imm)
{
	u32 insn;
	switch (type) {
	case AARCH64_INSN_LOGIC_AND:
		insn = 0x12000000;
		break;
	case AARCH64_INSN_LOGIC_ORR:
		insn = 0x32000000;
		break;
	case AARCH64_INSN_LOGIC_EOR:
		insn = 0x52000000;
		break;
	case AARCH64_INSN_LOGIC_AND_SETFLAGS:
		insn = 0x72000000;
		break;
	default:
		pr_err("%s: unknown logical encoding %d\n", __func__, type);
		return AARCH64_BREAK_FAULT;
	}
	insn = encode_regs(insn, AARCH64_INSN_REGTYPE_RD, dst, AARCH64_INSN_REGTYPE_RN, src);
	if (insn == AARCH64_BREAK_FAULT)
		return insn;
	return aarch64_encode_immediate(imm, variant, insn);
}

u32 aarch64_insn_gen_extr(enum aarch64_insn_variant variant, enum aarch64_insn_register Rm,
                          enum aarch64_insn_register Rn, enum aarch64_insn_register Rd, int lsb)
{
	u32 insn = 0x13800000;
	int mask = encode_variant_sf_n(__func__, &insn, variant);
	if (mask < 0)
		return AARCH64_BREAK_FAULT;
	if (lsb & ~mask) {
		pr_err("%s: invalid lsb encoding %d\n", __func__, lsb);
		return AARCH64_BREAK_FAULT;
	}
	insn = aarch64_insn_encode_immediate(AARCH64_INSN_IMM_S, insn, (u64)lsb);
	insn = encode_regs(insn, AARCH64_INSN_REGTYPE_RD, Rd, AARCH64_INSN_REGTYPE_RN, Rn);
	return aarch64_insn_encode_register(AARCH64_INSN_REGTYPE_RM, insn, Rm);
}

// ---------------------------------------------------------------------------
// A32/T32 fields.

// A Thumb halfword from 0xe800 up is the first half of a 32-bit instruction.
bool aarch32_insn_is_wide(u32 insn)
{
	return insn >= 0xe800;
}

u32 aarch32_insn_extract_reg_num(u32 insn, int offset)
{
	return (insn >> offset) & 0xf;
}

u32 aarch32_insn_mcr_extract_opc2(u32 insn)
{
	return (insn >> 5) & 0x7;
}

u32 aarch32_insn_mcr_extract_crm(u32 insn)
{
	return insn & 0xf;
}

} // extern "C"
