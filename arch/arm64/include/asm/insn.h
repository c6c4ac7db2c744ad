// The A64 instruction toolkit: generators that build one instruction from
// its operands, field encoders and decoders, classifiers, and the writers
// that put a new instruction into live kernel text.
//
// Every generator returns AARCH64_BREAK_FAULT when an operand cannot be
// encoded, and every field encoder hands that value back unchanged, so a
// chain of encoding steps needs only one check at its end.
#pragma once

#include <zorva/types.h>
#include <zorva/compiler.h>

#define AARCH64_INSN_SIZE 4

// BRK #0x100: what a generator returns for operands it cannot encode. It
// traps if it is ever executed.
#define AARCH64_BREAK_FAULT 0xd4202000U
#define ARM64_INSN_ERROR AARCH64_BREAK_FAULT

#define AARCH64_INSN_NOP 0xd503201fU

// Encoding groups, by bits 28:25.
enum aarch64_insn_encoding_class {
	AARCH64_INSN_CLS_UNKNOWN,
	AARCH64_INSN_CLS_DP_IMM,	// data processing, immediate
	AARCH64_INSN_CLS_DP_REG,	// data processing, register
	AARCH64_INSN_CLS_DP_FPSIMD,	// data processing, FP/SIMD
	AARCH64_INSN_CLS_LDST,		// loads and stores
	AARCH64_INSN_CLS_BR_SYS,	// branches, exceptions, system
};

// Hint instructions: the operand as it sits in bits 11:5.
enum aarch64_insn_hint_op {
	AARCH64_INSN_HINT_NOP = 0x0 << 5,
	AARCH64_INSN_HINT_YIELD = 0x1 << 5,
	AARCH64_INSN_HINT_WFE = 0x2 << 5,
	AARCH64_INSN_HINT_WFI = 0x3 << 5,
	AARCH64_INSN_HINT_SEV = 0x4 << 5,
	AARCH64_INSN_HINT_SEVL = 0x5 << 5,
};

// Immediate fields; the numbers are part of the module relocation interface.
enum aarch64_insn_imm_type {
	AARCH64_INSN_IMM_ADR = 0,	// immlo 30:29, immhi 23:5
	AARCH64_INSN_IMM_26 = 1,
	AARCH64_INSN_IMM_19 = 2,
	AARCH64_INSN_IMM_16 = 3,
	AARCH64_INSN_IMM_14 = 4,
	AARCH64_INSN_IMM_12 = 5,
	AARCH64_INSN_IMM_9 = 6,
	AARCH64_INSN_IMM_7 = 7,
	AARCH64_INSN_IMM_6 = 8,
	AARCH64_INSN_IMM_S = 9,
	AARCH64_INSN_IMM_R = 10,
	AARCH64_INSN_IMM_N = 11,
	AARCH64_INSN_IMM_MAX
};

enum aarch64_insn_register_type {
	AARCH64_INSN_REGTYPE_RT,	// 4:0
	AARCH64_INSN_REGTYPE_RN,	// 9:5
	AARCH64_INSN_REGTYPE_RT2,	// 14:10
	AARCH64_INSN_REGTYPE_RM,	// 20:16
	AARCH64_INSN_REGTYPE_RD,	// 4:0
	AARCH64_INSN_REGTYPE_RA,	// 14:10
	AARCH64_INSN_REGTYPE_RS,	// 20:16
};

// Register numbers; 31 is SP or the zero register, depending on the field.
enum aarch64_insn_register {
	AARCH64_INSN_REG_0 = 0,
	AARCH64_INSN_REG_1 = 1,
	AARCH64_INSN_REG_2 = 2,
	AARCH64_INSN_REG_3 = 3,
	AARCH64_INSN_REG_4 = 4,
	AARCH64_INSN_REG_5 = 5,
	AARCH64_INSN_REG_6 = 6,
	AARCH64_INSN_REG_7 = 7,
	AARCH64_INSN_REG_8 = 8,
	AARCH64_INSN_REG_9 = 9,
	AARCH64_INSN_REG_10 = 10,
	AARCH64_INSN_REG_11 = 11,
	AARCH64_INSN_REG_12 = 12,
	AARCH64_INSN_REG_13 = 13,
	AARCH64_INSN_REG_14 = 14,
	AARCH64_INSN_REG_15 = 15,
	AARCH64_INSN_REG_16 = 16,
	AARCH64_INSN_REG_17 = 17,
	AARCH64_INSN_REG_18 = 18,
	AARCH64_INSN_REG_19 = 19,
	AARCH64_INSN_REG_20 = 20,
	AARCH64_INSN_REG_21 = 21,
	AARCH64_INSN_REG_22 = 22,
	AARCH64_INSN_REG_23 = 23,
	AARCH64_INSN_REG_24 = 24,
	AARCH64_INSN_REG_25 = 25,
	AARCH64_INSN_REG_26 = 26,
	AARCH64_INSN_REG_27 = 27,
	AARCH64_INSN_REG_28 = 28,
	AARCH64_INSN_REG_29 = 29,
	AARCH64_INSN_REG_FP = 29,
	AARCH64_INSN_REG_30 = 30,
	AARCH64_INSN_REG_LR = 30,
	AARCH64_INSN_REG_ZR = 31,
	AARCH64_INSN_REG_SP = 31,
};

enum aarch64_insn_variant {
	AARCH64_INSN_VARIANT_32BIT = 0,
	AARCH64_INSN_VARIANT_64BIT = 1,
};

enum aarch64_insn_condition {
	AARCH64_INSN_COND_EQ = 0x0,
	AARCH64_INSN_COND_NE = 0x1,
	AARCH64_INSN_COND_CS = 0x2,
	AARCH64_INSN_COND_CC = 0x3,
	AARCH64_INSN_COND_MI = 0x4,
	AARCH64_INSN_COND_PL = 0x5,
	AARCH64_INSN_COND_VS = 0x6,
	AARCH64_INSN_COND_VC = 0x7,
	AARCH64_INSN_COND_HI = 0x8,
	AARCH64_INSN_COND_LS = 0x9,
	AARCH64_INSN_COND_GE = 0xa,
	AARCH64_INSN_COND_LT = 0xb,
	AARCH64_INSN_COND_GT = 0xc,
	AARCH64_INSN_COND_LE = 0xd,
	AARCH64_INSN_COND_AL = 0xe,
};

enum aarch64_insn_branch_type {
	AARCH64_INSN_BRANCH_NOLINK,	// B, BR
	AARCH64_INSN_BRANCH_LINK,	// BL, BLR
	AARCH64_INSN_BRANCH_RETURN,	// RET
	AARCH64_INSN_BRANCH_COMP_ZERO,	// CBZ
	AARCH64_INSN_BRANCH_COMP_NONZERO,	// CBNZ
};

// Access size of a load or store (bits 31:30).
enum aarch64_insn_size_type {
	AARCH64_INSN_SIZE_8 = 0,
	AARCH64_INSN_SIZE_16 = 1,
	AARCH64_INSN_SIZE_32 = 2,
	AARCH64_INSN_SIZE_64 = 3,
};

enum aarch64_insn_ldst_type {
	AARCH64_INSN_LDST_LOAD_REG_OFFSET,
	AARCH64_INSN_LDST_STORE_REG_OFFSET,
	AARCH64_INSN_LDST_LOAD_PAIR_PRE_INDEX,
	AARCH64_INSN_LDST_STORE_PAIR_PRE_INDEX,
	AARCH64_INSN_LDST_LOAD_PAIR_POST_INDEX,
	AARCH64_INSN_LDST_STORE_PAIR_POST_INDEX,
	AARCH64_INSN_LDST_LOAD_EX,
	AARCH64_INSN_LDST_STORE_EX,
};

enum aarch64_insn_prfm_type {
	AARCH64_INSN_PRFM_TYPE_PLD = 0,	// prefetch for load
	AARCH64_INSN_PRFM_TYPE_PLI = 1,	// prefetch instructions
	AARCH64_INSN_PRFM_TYPE_PST = 2,	// prefetch for store
};

enum aarch64_insn_prfm_target {
	AARCH64_INSN_PRFM_TARGET_L1 = 0,
	AARCH64_INSN_PRFM_TARGET_L2 = 1,
	AARCH64_INSN_PRFM_TARGET_L3 = 2,
};

enum aarch64_insn_prfm_policy {
	AARCH64_INSN_PRFM_POLICY_KEEP = 0,
	AARCH64_INSN_PRFM_POLICY_STRM = 1,
};

enum aarch64_insn_adsb_type {
	AARCH64_INSN_ADSB_ADD,
	AARCH64_INSN_ADSB_SUB,
	AARCH64_INSN_ADSB_ADD_SETFLAGS,
	AARCH64_INSN_ADSB_SUB_SETFLAGS,
};

enum aarch64_insn_bitfield_type {
	AARCH64_INSN_BITFIELD_MOVE,		// BFM
	AARCH64_INSN_BITFIELD_MOVE_UNSIGNED,	// UBFM
	AARCH64_INSN_BITFIELD_MOVE_SIGNED,	// SBFM
};

enum aarch64_insn_movewide_type {
	AARCH64_INSN_MOVEWIDE_ZERO,	// MOVZ
	AARCH64_INSN_MOVEWIDE_KEEP,	// MOVK
	AARCH64_INSN_MOVEWIDE_INVERSE,	// MOVN
};

enum aarch64_insn_data1_type {
	AARCH64_INSN_DATA1_REVERSE_16,
	AARCH64_INSN_DATA1_REVERSE_32,
	AARCH64_INSN_DATA1_REVERSE_64,
};

enum aarch64_insn_data2_type {
	AARCH64_INSN_DATA2_UDIV,
	AARCH64_INSN_DATA2_SDIV,
	AARCH64_INSN_DATA2_LSLV,
	AARCH64_INSN_DATA2_LSRV,
	AARCH64_INSN_DATA2_ASRV,
	AARCH64_INSN_DATA2_RORV,
};

enum aarch64_insn_data3_type {
	AARCH64_INSN_DATA3_MADD,
	AARCH64_INSN_DATA3_MSUB,
};

// Logical operations; the immediate forms exist for the even ones only.
enum aarch64_insn_logic_type {
	AARCH64_INSN_LOGIC_AND = 0,
	AARCH64_INSN_LOGIC_BIC = 1,
	AARCH64_INSN_LOGIC_ORR = 2,
	AARCH64_INSN_LOGIC_ORN = 3,
	AARCH64_INSN_LOGIC_EOR = 4,
	AARCH64_INSN_LOGIC_EON = 5,
	AARCH64_INSN_LOGIC_AND_SETFLAGS = 6,
	AARCH64_INSN_LOGIC_BIC_SETFLAGS = 7,
};

// Instruction families recognised by mask and value.
#define __AARCH64_INSN_TEST(name, mask, value)                                         \
	static inline bool arm64_insn_is_##name(u32 insn) { return (insn & (mask)) == (value); }

__AARCH64_INSN_TEST(b, 0xfc000000, 0x14000000)
__AARCH64_INSN_TEST(bl, 0xfc000000, 0x94000000)
__AARCH64_INSN_TEST(cbz, 0x7f000000, 0x34000000)
__AARCH64_INSN_TEST(cbnz, 0x7f000000, 0x35000000)
__AARCH64_INSN_TEST(tbz, 0x7f000000, 0x36000000)
__AARCH64_INSN_TEST(tbnz, 0x7f000000, 0x37000000)
__AARCH64_INSN_TEST(bcond, 0xff000010, 0x54000000)
__AARCH64_INSN_TEST(svc, 0xffe0001f, 0xd4000001)
__AARCH64_INSN_TEST(hvc, 0xffe0001f, 0xd4000002)
__AARCH64_INSN_TEST(smc, 0xffe0001f, 0xd4000003)
__AARCH64_INSN_TEST(brk, 0xffe0001f, 0xd4200000)
__AARCH64_INSN_TEST(hint, 0xfffff01f, 0xd503201f)
__AARCH64_INSN_TEST(br, 0xfffffc1f, 0xd61f0000)
__AARCH64_INSN_TEST(blr, 0xfffffc1f, 0xd63f0000)
__AARCH64_INSN_TEST(ret, 0xfffffc1f, 0xd65f0000)
__AARCH64_INSN_TEST(adr, 0x9f000000, 0x10000000)
__AARCH64_INSN_TEST(adrp, 0x9f000000, 0x90000000)
__AARCH64_INSN_TEST(ldr_lit, 0xbf000000, 0x18000000)
__AARCH64_INSN_TEST(ldrsw_lit, 0xff000000, 0x98000000)
__AARCH64_INSN_TEST(prfm_lit, 0xff000000, 0xd8000000)
__AARCH64_INSN_TEST(load_ex, 0x3f400000, 0x08400000)
__AARCH64_INSN_TEST(store_ex, 0x3f400000, 0x08000000)

#undef __AARCH64_INSN_TEST

__BEGIN_C
// Classification.
enum aarch64_insn_encoding_class arm64_insn_class(u32 insn);
bool arm64_insn_is_nop(u32 insn);
bool arm64_insn_is_branch_imm(u32 insn);
bool arm64_insn_is_branch(u32 insn);
bool arm64_insn_uses_literal(u32 insn);
// Both instructions may replace each other in live text without stopping
// the other CPUs (branches, exception generation, BRK, NOP).
bool arm64_insn_hotpatch_safe(u32 old_insn, u32 new_insn);
u32 arm64_insn_sysreg_field(u32 insn);

// Fields.
u64 aarch64_insn_decode_immediate(enum aarch64_insn_imm_type type, u32 insn);
u32 aarch64_insn_encode_immediate(enum aarch64_insn_imm_type type, u32 insn, u64 imm);
u32 aarch64_insn_decode_register(enum aarch64_insn_register_type type, u32 insn);
u32 aarch64_insn_encode_register(enum aarch64_insn_register_type type, u32 insn,
                                 enum aarch64_insn_register reg);
u32 aarch64_insn_encode_ldst_size(enum aarch64_insn_size_type type, u32 insn);

// Branch targets and page offsets.
s32 arm64_insn_get_branch_offset(u32 insn);
u32 arm64_insn_set_branch_offset(u32 insn, s32 offset);
s64 arm64_insn_adrp_get_offset(u32 insn);
u32 arm64_insn_adrp_set_offset(u32 insn, s64 offset);

// Generators.
u32 aarch64_insn_gen_branch_imm(unsigned long pc, unsigned long addr,
                                enum aarch64_insn_branch_type type);
u32 aarch64_insn_gen_comp_branch_imm(unsigned long pc, unsigned long addr,
                                     enum aarch64_insn_register reg,
                                     enum aarch64_insn_variant variant,
                                     enum aarch64_insn_branch_type type);
u32 aarch64_insn_gen_cond_branch_imm(unsigned long pc, unsigned long addr,
                                     enum aarch64_insn_condition cond);
u32 arm64_insn_gen_hint(enum aarch64_insn_hint_op op);
u32 aarch64_insn_make_nop(void);
u32 aarch64_insn_gen_branch_reg(enum aarch64_insn_register reg, enum aarch64_insn_branch_type type);
u32 aarch64_insn_gen_load_store_reg(enum aarch64_insn_register reg, enum aarch64_insn_register base,
                                    enum aarch64_insn_register offset,
                                    enum aarch64_insn_size_type size,
                                    enum aarch64_insn_ldst_type type);
u32 aarch64_insn_gen_load_store_pair(enum aarch64_insn_register reg1,
                                     enum aarch64_insn_register reg2,
                                     enum aarch64_insn_register base, int offset,
                                     enum aarch64_insn_variant variant,
                                     enum aarch64_insn_ldst_type type);
u32 aarch64_insn_gen_load_store_ex(enum aarch64_insn_register reg, enum aarch64_insn_register base,
                                   enum aarch64_insn_register state,
                                   enum aarch64_insn_size_type size,
                                   enum aarch64_insn_ldst_type type);
u32 aarch64_insn_gen_prfm(enum aarch64_insn_register base, enum aarch64_insn_prfm_type type,
                          enum aarch64_insn_prfm_target target,
                          enum aarch64_insn_prfm_policy policy);
u32 aarch64_insn_gen_add_sub_imm(enum aarch64_insn_register dst, enum aarch64_insn_register src,
                                 int imm, enum aarch64_insn_variant variant,
                                 enum aarch64_insn_adsb_type type);
u32 aarch64_insn_gen_bitfield(enum aarch64_insn_register dst, enum aarch64_insn_register src,
                              int immr, int imms, enum aarch64_insn_variant variant,
                              enum aarch64_insn_bitfield_type type);
u32 aarch64_insn_gen_movewide(enum aarch64_insn_register dst, int imm, int shift,
                              enum aarch64_insn_variant variant,
                              enum aarch64_insn_movewide_type type);
u32 aarch64_insn_gen_add_sub_shifted_reg(enum aarch64_insn_register dst,
                                         enum aarch64_insn_register src,
                                         enum aarch64_insn_register reg, int shift,
                                         enum aarch64_insn_variant variant,
                                         enum aarch64_insn_adsb_type type);
u32 aarch64_insn_gen_data1(enum aarch64_insn_register dst, enum aarch64_insn_register src,
                           enum aarch64_insn_variant variant, enum aarch64_insn_data1_type type);
u32 aarch64_insn_gen_data2(enum aarch64_insn_register dst, enum aarch64_insn_register src,
                           enum aarch64_insn_register reg, enum aarch64_insn_variant variant,
                           enum aarch64_insn_data2_type type);
u32 aarch64_insn_gen_data3(enum aarch64_insn_register dst, enum aarch64_insn_register src,
                           enum aarch64_insn_register reg1, enum aarch64_insn_register reg2,
                           enum aarch64_insn_variant variant, enum aarch64_insn_data3_type type);
u32 aarch64_insn_gen_logical_shifted_reg(enum aarch64_insn_register dst,
                                         enum aarch64_insn_register src,
                                         enum aarch64_insn_register reg, int shift,
                                         enum aarch64_insn_variant variant,
                                         enum aarch64_insn_logic_type type);
u32 aarch64_insn_gen_logical_immediate(enum aarch64_insn_logic_type type,
                                       enum aarch64_insn_variant variant,
                                       enum aarch64_insn_register src,
                                       enum aarch64_insn_register dst, u64 imm);
u32 aarch64_insn_gen_extr(enum aarch64_insn_variant variant, enum aarch64_insn_register Rm,
                          enum aarch64_insn_register Rn, enum aarch64_insn_register Rd, int lsb);

// A32/T32 fields used by the emulation of 32-bit instructions.
bool aarch32_insn_is_wide(u32 insn);
u32 aarch32_insn_extract_reg_num(u32 insn, int offset);
u32 aarch32_insn_mcr_extract_opc2(u32 insn);
u32 aarch32_insn_mcr_extract_crm(u32 insn);

// Reading and writing kernel text.
int arm64_insn_read(void *addr, u32 *insnp);
int arm64_insn_write(void *addr, u32 insn);
int arm64_insn_patch_text_nosync(void *addr, u32 insn);
int arm64_insn_patch_text(void *addrs[], u32 insns[], int cnt);
__END_C
