// The A64 instruction toolkit against the assembler: every generator's output
// is compared with the word llvm-mc (aarch64) produces for the same
// instruction, then the refusals (operands out of range, widths that do not
// fit, unknown kinds) with their messages, the field helpers, the branch and
// page-offset decoders and the classifiers.
#include <cstdio>
#include <string>
#include <gtest/gtest.h>
#include "support/host_support.h"
#include <zorva/printk.h>
#include <asm/insn.h>

namespace {

constexpr u32 kErr = AARCH64_BREAK_FAULT;

#define R(n) AARCH64_INSN_REG_##n
constexpr auto V32 = AARCH64_INSN_VARIANT_32BIT;
constexpr auto V64 = AARCH64_INSN_VARIANT_64BIT;
constexpr auto kBadVariant = (enum aarch64_insn_variant)2;

struct Case {
	const char *text;	// what the assembler was given
	u32 got;
	u32 want;		// its encoding
};

void expect_all(const Case *cases, size_t n)
{
	for (size_t i = 0; i < n; i++)
		EXPECT_EQ(cases[i].got, cases[i].want)
			<< cases[i].text << ": got 0x" << std::hex << cases[i].got << ", want 0x"
			<< cases[i].want;
}

// A refusal: the error instruction and, unless `message` is empty, exactly
// one error-level line.
void expect_refused(u32 insn, const std::string &message)
{
	EXPECT_EQ(insn, kErr);
	if (message.empty())
		EXPECT_EQ(host_log(), "");
	else
		EXPECT_EQ(host_log(), std::string(KERN_ERR) + message);
	host_log().clear();
}

} // namespace

// pc is any word-aligned address; the assembler's "#imm" form is the offset.
TEST(InsnEncode, BranchesMatchTheAssembler)
{
	const unsigned long pc = 0xffff000008090000UL;
	const Case cases[] = {
		{"b #4096", aarch64_insn_gen_branch_imm(pc, pc + 4096, AARCH64_INSN_BRANCH_NOLINK), 0x14000400},
		{"bl #-134217728", aarch64_insn_gen_branch_imm(pc, pc - 0x8000000, AARCH64_INSN_BRANCH_LINK), 0x96000000},
		{"b #134217724", aarch64_insn_gen_branch_imm(pc, pc + 0x7fffffc, AARCH64_INSN_BRANCH_NOLINK), 0x15ffffff},
		{"cbz w3, #64", aarch64_insn_gen_comp_branch_imm(pc, pc + 64, R(3), V32, AARCH64_INSN_BRANCH_COMP_ZERO), 0x34000203},
		{"cbnz x29, #-1048576", aarch64_insn_gen_comp_branch_imm(pc, pc - 0x100000, R(FP), V64, AARCH64_INSN_BRANCH_COMP_NONZERO), 0xb580001d},
		{"b.ne #1048572", aarch64_insn_gen_cond_branch_imm(pc, pc + 0xffffc, AARCH64_INSN_COND_NE), 0x547fffe1},
		{"b.al #-4", aarch64_insn_gen_cond_branch_imm(pc, pc - 4, AARCH64_INSN_COND_AL), 0x54ffffee},
		{"br x17", aarch64_insn_gen_branch_reg(R(17), AARCH64_INSN_BRANCH_NOLINK), 0xd61f0220},
		{"blr x30", aarch64_insn_gen_branch_reg(R(LR), AARCH64_INSN_BRANCH_LINK), 0xd63f03c0},
		{"ret", aarch64_insn_gen_branch_reg(R(LR), AARCH64_INSN_BRANCH_RETURN), 0xd65f03c0},
	};
	expect_all(cases, std::size(cases));
	EXPECT_EQ(host_log(), "");
}

TEST(InsnEncode, LoadsAndStoresMatchTheAssembler)
{
	const Case cases[] = {
		{"ldrb w1, [x2, x3]", aarch64_insn_gen_load_store_reg(R(1), R(2), R(3), AARCH64_INSN_SIZE_8, AARCH64_INSN_LDST_LOAD_REG_OFFSET), 0x38636841},
		{"ldrh w1, [x2, x3]", aarch64_insn_gen_load_store_reg(R(1), R(2), R(3), AARCH64_INSN_SIZE_16, AARCH64_INSN_LDST_LOAD_REG_OFFSET), 0x78636841},
		{"ldr w1, [x2, x3]", aarch64_insn_gen_load_store_reg(R(1), R(2), R(3), AARCH64_INSN_SIZE_32, AARCH64_INSN_LDST_LOAD_REG_OFFSET), 0xb8636841},
		{"ldr x1, [x2, x3]", aarch64_insn_gen_load_store_reg(R(1), R(2), R(3), AARCH64_INSN_SIZE_64, AARCH64_INSN_LDST_LOAD_REG_OFFSET), 0xf8636841},
		{"strb w4, [sp, x5]", aarch64_insn_gen_load_store_reg(R(4), R(SP), R(5), AARCH64_INSN_SIZE_8, AARCH64_INSN_LDST_STORE_REG_OFFSET), 0x38256be4},
		{"str x4, [x6, x7]", aarch64_insn_gen_load_store_reg(R(4), R(6), R(7), AARCH64_INSN_SIZE_64, AARCH64_INSN_LDST_STORE_REG_OFFSET), 0xf82768c4},
		{"ldp w1, w2, [x3, #-256]!", aarch64_insn_gen_load_store_pair(R(1), R(2), R(3), -256, V32, AARCH64_INSN_LDST_LOAD_PAIR_PRE_INDEX), 0x29e00861},
		{"stp x29, x30, [sp, #-16]!", aarch64_insn_gen_load_store_pair(R(FP), R(LR), R(SP), -16, V64, AARCH64_INSN_LDST_STORE_PAIR_PRE_INDEX), 0xa9bf7bfd},
		{"ldp x29, x30, [sp], #16", aarch64_insn_gen_load_store_pair(R(FP), R(LR), R(SP), 16, V64, AARCH64_INSN_LDST_LOAD_PAIR_POST_INDEX), 0xa8c17bfd},
		{"stp w5, w6, [x7], #252", aarch64_insn_gen_load_store_pair(R(5), R(6), R(7), 252, V32, AARCH64_INSN_LDST_STORE_PAIR_POST_INDEX), 0x289f98e5},
		{"ldp x0, x1, [x2], #504", aarch64_insn_gen_load_store_pair(R(0), R(1), R(2), 504, V64, AARCH64_INSN_LDST_LOAD_PAIR_POST_INDEX), 0xa8df8440},
		{"stp x0, x1, [x2, #-512]!", aarch64_insn_gen_load_store_pair(R(0), R(1), R(2), -512, V64, AARCH64_INSN_LDST_STORE_PAIR_PRE_INDEX), 0xa9a00440},
		{"ldxr x1, [x2]", aarch64_insn_gen_load_store_ex(R(1), R(2), R(ZR), AARCH64_INSN_SIZE_64, AARCH64_INSN_LDST_LOAD_EX), 0xc85f7c41},
		{"ldxrb w1, [x2]", aarch64_insn_gen_load_store_ex(R(1), R(2), R(ZR), AARCH64_INSN_SIZE_8, AARCH64_INSN_LDST_LOAD_EX), 0x085f7c41},
		{"stxr w3, x1, [x2]", aarch64_insn_gen_load_store_ex(R(1), R(2), R(3), AARCH64_INSN_SIZE_64, AARCH64_INSN_LDST_STORE_EX), 0xc8037c41},
		{"stxrh w3, w1, [x2]", aarch64_insn_gen_load_store_ex(R(1), R(2), R(3), AARCH64_INSN_SIZE_16, AARCH64_INSN_LDST_STORE_EX), 0x48037c41},
		{"prfm pldl1keep, [x3]", aarch64_insn_gen_prfm(R(3), AARCH64_INSN_PRFM_TYPE_PLD, AARCH64_INSN_PRFM_TARGET_L1, AARCH64_INSN_PRFM_POLICY_KEEP), 0xf9800060},
		{"prfm pstl2strm, [x4]", aarch64_insn_gen_prfm(R(4), AARCH64_INSN_PRFM_TYPE_PST, AARCH64_INSN_PRFM_TARGET_L2, AARCH64_INSN_PRFM_POLICY_STRM), 0xf9800093},
		{"prfm plil3keep, [sp]", aarch64_insn_gen_prfm(R(SP), AARCH64_INSN_PRFM_TYPE_PLI, AARCH64_INSN_PRFM_TARGET_L3, AARCH64_INSN_PRFM_POLICY_KEEP), 0xf98003ec},
	};
	expect_all(cases, std::size(cases));
	EXPECT_EQ(host_log(), "");
}

TEST(InsnEncode, ArithmeticAndMovesMatchTheAssembler)
{
	const Case cases[] = {
		{"add x1, x2, #0xfff", aarch64_insn_gen_add_sub_imm(R(1), R(2), 0xfff, V64, AARCH64_INSN_ADSB_ADD), 0x913ffc41},
		{"add w1, w2, #1, lsl #12", aarch64_insn_gen_add_sub_imm(R(1), R(2), 0x1000, V32, AARCH64_INSN_ADSB_ADD), 0x11400441},
		{"sub sp, sp, #0x10", aarch64_insn_gen_add_sub_imm(R(SP), R(SP), 0x10, V64, AARCH64_INSN_ADSB_SUB), 0xd10043ff},
		{"adds x1, x2, #0x123, lsl #12", aarch64_insn_gen_add_sub_imm(R(1), R(2), 0x123000, V64, AARCH64_INSN_ADSB_ADD_SETFLAGS), 0xb1448c41},
		{"subs w3, w4, #7", aarch64_insn_gen_add_sub_imm(R(3), R(4), 7, V32, AARCH64_INSN_ADSB_SUB_SETFLAGS), 0x71001c83},
		{"bfm x1, x2, #63, #0", aarch64_insn_gen_bitfield(R(1), R(2), 63, 0, V64, AARCH64_INSN_BITFIELD_MOVE), 0xb37f0041},
		{"ubfm w3, w4, #31, #31", aarch64_insn_gen_bitfield(R(3), R(4), 31, 31, V32, AARCH64_INSN_BITFIELD_MOVE_UNSIGNED), 0x531f7c83},
		{"sbfm x5, x6, #8, #15", aarch64_insn_gen_bitfield(R(5), R(6), 8, 15, V64, AARCH64_INSN_BITFIELD_MOVE_SIGNED), 0x93483cc5},
		{"movz w1, #0xffff, lsl #16", aarch64_insn_gen_movewide(R(1), 0xffff, 16, V32, AARCH64_INSN_MOVEWIDE_ZERO), 0x52bfffe1},
		{"movz x1, #0x1234, lsl #48", aarch64_insn_gen_movewide(R(1), 0x1234, 48, V64, AARCH64_INSN_MOVEWIDE_ZERO), 0xd2e24681},
		{"movk x2, #0x5678, lsl #32", aarch64_insn_gen_movewide(R(2), 0x5678, 32, V64, AARCH64_INSN_MOVEWIDE_KEEP), 0xf2cacf02},
		{"movn w3, #0", aarch64_insn_gen_movewide(R(3), 0, 0, V32, AARCH64_INSN_MOVEWIDE_INVERSE), 0x12800003},
		{"add x1, x2, x3, lsl #63", aarch64_insn_gen_add_sub_shifted_reg(R(1), R(2), R(3), 63, V64, AARCH64_INSN_ADSB_ADD), 0x8b03fc41},
		{"sub w1, w2, w3, lsl #31", aarch64_insn_gen_add_sub_shifted_reg(R(1), R(2), R(3), 31, V32, AARCH64_INSN_ADSB_SUB), 0x4b037c41},
		{"adds x4, x5, x6", aarch64_insn_gen_add_sub_shifted_reg(R(4), R(5), R(6), 0, V64, AARCH64_INSN_ADSB_ADD_SETFLAGS), 0xab0600a4},
		{"subs w7, w8, w9, lsl #4", aarch64_insn_gen_add_sub_shifted_reg(R(7), R(8), R(9), 4, V32, AARCH64_INSN_ADSB_SUB_SETFLAGS), 0x6b091107},
		{"rev16 w1, w2", aarch64_insn_gen_data1(R(1), R(2), V32, AARCH64_INSN_DATA1_REVERSE_16), 0x5ac00441},
		{"rev16 x1, x2", aarch64_insn_gen_data1(R(1), R(2), V64, AARCH64_INSN_DATA1_REVERSE_16), 0xdac00441},
		{"rev w1, w2", aarch64_insn_gen_data1(R(1), R(2), V32, AARCH64_INSN_DATA1_REVERSE_32), 0x5ac00841},
		{"rev32 x1, x2", aarch64_insn_gen_data1(R(1), R(2), V64, AARCH64_INSN_DATA1_REVERSE_32), 0xdac00841},
		{"rev x1, x2", aarch64_insn_gen_data1(R(1), R(2), V64, AARCH64_INSN_DATA1_REVERSE_64), 0xdac00c41},
		{"udiv w1, w2, w3", aarch64_insn_gen_data2(R(1), R(2), R(3), V32, AARCH64_INSN_DATA2_UDIV), 0x1ac30841},
		{"sdiv x1, x2, x3", aarch64_insn_gen_data2(R(1), R(2), R(3), V64, AARCH64_INSN_DATA2_SDIV), 0x9ac30c41},
		{"lslv x1, x2, x3", aarch64_insn_gen_data2(R(1), R(2), R(3), V64, AARCH64_INSN_DATA2_LSLV), 0x9ac32041},
		{"lsrv w1, w2, w3", aarch64_insn_gen_data2(R(1), R(2), R(3), V32, AARCH64_INSN_DATA2_LSRV), 0x1ac32441},
		{"asrv x1, x2, x3", aarch64_insn_gen_data2(R(1), R(2), R(3), V64, AARCH64_INSN_DATA2_ASRV), 0x9ac32841},
		{"rorv w1, w2, w3", aarch64_insn_gen_data2(R(1), R(2), R(3), V32, AARCH64_INSN_DATA2_RORV), 0x1ac32c41},
		{"madd x1, x2, x3, x4", aarch64_insn_gen_data3(R(1), R(4), R(2), R(3), V64, AARCH64_INSN_DATA3_MADD), 0x9b031041},
		{"msub w1, w2, w3, w4", aarch64_insn_gen_data3(R(1), R(4), R(2), R(3), V32, AARCH64_INSN_DATA3_MSUB), 0x1b039041},
		{"extr x1, x2, x3, #63", aarch64_insn_gen_extr(V64, R(3), R(2), R(1), 63), 0x93c3fc41},
		{"extr w1, w2, w3, #31", aarch64_insn_gen_extr(V32, R(3), R(2), R(1), 31), 0x13837c41},
	};
	expect_all(cases, std::size(cases));
	EXPECT_EQ(host_log(), "");
}

TEST(InsnEncode, LogicalOperationsMatchTheAssembler)
{
	const Case cases[] = {
		{"and x1, x2, x3, lsl #5", aarch64_insn_gen_logical_shifted_reg(R(1), R(2), R(3), 5, V64, AARCH64_INSN_LOGIC_AND), 0x8a031441},
		{"bic w1, w2, w3", aarch64_insn_gen_logical_shifted_reg(R(1), R(2), R(3), 0, V32, AARCH64_INSN_LOGIC_BIC), 0x0a230041},
		{"orr x1, x2, x3, lsl #63", aarch64_insn_gen_logical_shifted_reg(R(1), R(2), R(3), 63, V64, AARCH64_INSN_LOGIC_ORR), 0xaa03fc41},
		{"orn w1, w2, w3, lsl #31", aarch64_insn_gen_logical_shifted_reg(R(1), R(2), R(3), 31, V32, AARCH64_INSN_LOGIC_ORN), 0x2a237c41},
		{"eor x1, x2, x3", aarch64_insn_gen_logical_shifted_reg(R(1), R(2), R(3), 0, V64, AARCH64_INSN_LOGIC_EOR), 0xca030041},
		{"eon x1, x2, x3", aarch64_insn_gen_logical_shifted_reg(R(1), R(2), R(3), 0, V64, AARCH64_INSN_LOGIC_EON), 0xca230041},
		{"ands w1, w2, w3", aarch64_insn_gen_logical_shifted_reg(R(1), R(2), R(3), 0, V32, AARCH64_INSN_LOGIC_AND_SETFLAGS), 0x6a030041},
		{"bics x1, x2, x3, lsl #1", aarch64_insn_gen_logical_shifted_reg(R(1), R(2), R(3), 1, V64, AARCH64_INSN_LOGIC_BIC_SETFLAGS), 0xea230441},
		// Bitmask immediates: every element size from 2 to 64 bits, runs that
		// wrap around the element, and the widest runs.
		{"and x0, x1, #0x5555555555555555", aarch64_insn_gen_logical_immediate(AARCH64_INSN_LOGIC_AND, V64, R(1), R(0), 0x5555555555555555ULL), 0x9200f020},
		{"eor w1, w2, #0xaaaaaaaa", aarch64_insn_gen_logical_immediate(AARCH64_INSN_LOGIC_EOR, V32, R(2), R(1), 0xaaaaaaaaULL), 0x5201f041},
		{"orr w3, w4, #0x55555555", aarch64_insn_gen_logical_immediate(AARCH64_INSN_LOGIC_ORR, V32, R(4), R(3), 0x55555555ULL), 0x3200f083},
		{"eor x2, x3, #0xff00ff00ff00ff00", aarch64_insn_gen_logical_immediate(AARCH64_INSN_LOGIC_EOR, V64, R(3), R(2), 0xff00ff00ff00ff00ULL), 0xd2089c62},
		{"and x5, x6, #0x0ff00ff00ff00ff0", aarch64_insn_gen_logical_immediate(AARCH64_INSN_LOGIC_AND, V64, R(6), R(5), 0x0ff00ff00ff00ff0ULL), 0x920c9cc5},
		{"ands w4, w5, #0x80000001", aarch64_insn_gen_logical_immediate(AARCH64_INSN_LOGIC_AND_SETFLAGS, V32, R(5), R(4), 0x80000001ULL), 0x720104a4},
		{"orr x6, x7, #0xfffffffffffffffe", aarch64_insn_gen_logical_immediate(AARCH64_INSN_LOGIC_ORR, V64, R(7), R(6), 0xfffffffffffffffeULL), 0xb27ff8e6},
		{"and x8, x9, #0xffffffff", aarch64_insn_gen_logical_immediate(AARCH64_INSN_LOGIC_AND, V64, R(9), R(8), 0xffffffffULL), 0x92407d28},
		{"orr sp, x1, #0x7ffffffffffffff0", aarch64_insn_gen_logical_immediate(AARCH64_INSN_LOGIC_ORR, V64, R(1), R(SP), 0x7ffffffffffffff0ULL), 0xb27ce83f},
		{"and x3, x4, #0x3c", aarch64_insn_gen_logical_immediate(AARCH64_INSN_LOGIC_AND, V64, R(4), R(3), 0x3cULL), 0x927e0c83},
		{"and x1, x2, #0x8000000000000001", aarch64_insn_gen_logical_immediate(AARCH64_INSN_LOGIC_AND, V64, R(2), R(1), 0x8000000000000001ULL), 0x92410441},
	};
	expect_all(cases, std::size(cases));
	EXPECT_EQ(host_log(), "");
}

TEST(InsnEncode, HintsMatchTheAssembler)
{
	const Case cases[] = {
		{"nop", aarch64_insn_make_nop(), 0xd503201f},
		{"yield", arm64_insn_gen_hint(AARCH64_INSN_HINT_YIELD), 0xd503203f},
		{"wfe", arm64_insn_gen_hint(AARCH64_INSN_HINT_WFE), 0xd503205f},
		{"wfi", arm64_insn_gen_hint(AARCH64_INSN_HINT_WFI), 0xd503207f},
		{"sev", arm64_insn_gen_hint(AARCH64_INSN_HINT_SEV), 0xd503209f},
		{"sevl", arm64_insn_gen_hint(AARCH64_INSN_HINT_SEVL), 0xd50320bf},
	};
	expect_all(cases, std::size(cases));
}

// Branch targets: word alignment of both ends and the half-open ranges
// [-128 MiB, 128 MiB) and [-1 MiB, 1 MiB).
TEST(InsnRefuse, BranchTargets)
{
	const unsigned long pc = 0x10000000UL;
	host_log().clear();
	expect_refused(aarch64_insn_gen_branch_imm(pc + 2, pc + 8, AARCH64_INSN_BRANCH_NOLINK),
	               "aarch64_insn_gen_branch_imm: A64 instructions must be word aligned\n");
	expect_refused(aarch64_insn_gen_branch_imm(pc, pc + 1, AARCH64_INSN_BRANCH_LINK),
	               "aarch64_insn_gen_branch_imm: A64 instructions must be word aligned\n");
	expect_refused(aarch64_insn_gen_branch_imm(pc, pc + 0x8000000, AARCH64_INSN_BRANCH_NOLINK),
	               "aarch64_insn_gen_branch_imm: offset out of range\n");
	expect_refused(aarch64_insn_gen_branch_imm(pc, pc - 0x8000004, AARCH64_INSN_BRANCH_NOLINK),
	               "aarch64_insn_gen_branch_imm: offset out of range\n");
	expect_refused(aarch64_insn_gen_branch_imm(pc, pc + 4, AARCH64_INSN_BRANCH_RETURN),
	               "aarch64_insn_gen_branch_imm: unknown branch encoding 2\n");
	expect_refused(aarch64_insn_gen_comp_branch_imm(pc, pc + 0x100000, R(1), V64,
	                                                AARCH64_INSN_BRANCH_COMP_ZERO),
	               "aarch64_insn_gen_comp_branch_imm: offset out of range\n");
	expect_refused(aarch64_insn_gen_comp_branch_imm(pc, pc + 4, R(1), V64,
	                                                AARCH64_INSN_BRANCH_LINK),
	               "aarch64_insn_gen_comp_branch_imm: unknown branch encoding 1\n");
	expect_refused(aarch64_insn_gen_comp_branch_imm(pc, pc + 4, R(1), kBadVariant,
	                                                AARCH64_INSN_BRANCH_COMP_ZERO),
	               "aarch64_insn_gen_comp_branch_imm: unknown variant encoding 2\n");
	expect_refused(aarch64_insn_gen_cond_branch_imm(pc, pc - 0x100004, AARCH64_INSN_COND_EQ),
	               "aarch64_insn_gen_cond_branch_imm: offset out of range\n");
	expect_refused(aarch64_insn_gen_cond_branch_imm(pc, pc + 4, (enum aarch64_insn_condition)15),
	               "aarch64_insn_gen_cond_branch_imm: unknown condition encoding 15\n");
	expect_refused(aarch64_insn_gen_branch_reg(R(1), AARCH64_INSN_BRANCH_COMP_ZERO),
	               "aarch64_insn_gen_branch_reg: unknown branch encoding 3\n");
	// The last reachable targets still encode.
	EXPECT_NE(aarch64_insn_gen_comp_branch_imm(pc, pc + 0xffffc, R(1), V64,
	                                           AARCH64_INSN_BRANCH_COMP_ZERO), kErr);
	EXPECT_NE(aarch64_insn_gen_cond_branch_imm(pc, pc - 0x100000, AARCH64_INSN_COND_EQ), kErr);
}

TEST(InsnRefuse, ImmediatesThatDoNotFit)
{
	host_log().clear();
	// 12 bits, or 12 bits shifted by 12.
	expect_refused(aarch64_insn_gen_add_sub_imm(R(1), R(2), 0x1001, V64, AARCH64_INSN_ADSB_ADD),
	               "aarch64_insn_gen_add_sub_imm: invalid immediate encoding 4097\n");
	expect_refused(aarch64_insn_gen_add_sub_imm(R(1), R(2), 0x1000000, V64, AARCH64_INSN_ADSB_ADD),
	               "aarch64_insn_gen_add_sub_imm: invalid immediate encoding 16777216\n");
	expect_refused(aarch64_insn_gen_add_sub_imm(R(1), R(2), -1, V64, AARCH64_INSN_ADSB_SUB),
	               "aarch64_insn_gen_add_sub_imm: invalid immediate encoding -1\n");
	expect_refused(aarch64_insn_gen_add_sub_imm(R(1), R(2), 1, V64, (enum aarch64_insn_adsb_type)4),
	               "aarch64_insn_gen_add_sub_imm: unknown add/sub encoding 4\n");
	EXPECT_EQ(aarch64_insn_gen_add_sub_imm(R(1), R(2), 0xfff000, V64, AARCH64_INSN_ADSB_ADD),
	          0x917ffc41u);	// add x1, x2, #0xfff, lsl #12

	expect_refused(aarch64_insn_gen_movewide(R(1), 0x10000, 0, V64, AARCH64_INSN_MOVEWIDE_ZERO),
	               "aarch64_insn_gen_movewide: invalid immediate encoding 65536\n");
	expect_refused(aarch64_insn_gen_movewide(R(1), 1, 8, V64, AARCH64_INSN_MOVEWIDE_ZERO),
	               "aarch64_insn_gen_movewide: invalid shift encoding 8\n");
	expect_refused(aarch64_insn_gen_movewide(R(1), 1, 0, V64, (enum aarch64_insn_movewide_type)3),
	               "aarch64_insn_gen_movewide: unknown movewide encoding 3\n");

	expect_refused(aarch64_insn_gen_load_store_pair(R(1), R(2), R(3), 254, V32,
	                                                AARCH64_INSN_LDST_LOAD_PAIR_PRE_INDEX),
	               "aarch64_insn_gen_load_store_pair: offset must be multiples of 4 in the range of [-256, 252] 254\n");
	expect_refused(aarch64_insn_gen_load_store_pair(R(1), R(2), R(3), 256, V32,
	                                                AARCH64_INSN_LDST_LOAD_PAIR_PRE_INDEX),
	               "aarch64_insn_gen_load_store_pair: offset must be multiples of 4 in the range of [-256, 252] 256\n");
	expect_refused(aarch64_insn_gen_load_store_pair(R(1), R(2), R(3), -520, V64,
	                                                AARCH64_INSN_LDST_STORE_PAIR_POST_INDEX),
	               "aarch64_insn_gen_load_store_pair: offset must be multiples of 8 in the range of [-512, 504] -520\n");
	expect_refused(aarch64_insn_gen_load_store_pair(R(1), R(2), R(3), 8, V64,
	                                                AARCH64_INSN_LDST_LOAD_REG_OFFSET),
	               "aarch64_insn_gen_load_store_pair: unknown load/store encoding 0\n");

	expect_refused(aarch64_insn_gen_extr(V64, R(1), R(2), R(3), 64),
	               "aarch64_insn_gen_extr: invalid lsb encoding 64\n");
}

// What a bitmask immediate cannot be: 0, all ones, two separate runs, or a
// value wider than the operand. These are refused without a message.
TEST(InsnRefuse, LogicalImmediates)
{
	const struct {
		enum aarch64_insn_variant variant;
		u64 imm;
	} refused[] = {
		{V64, 0},
		{V64, ~0ULL},
		{V32, 0},
		{V32, 0xffffffffULL},
		{V32, 0x100000000ULL},
		{V32, 0x5},	// 101: two runs of ones in a 32-bit element
		{V64, 0x5},
		{V64, 0x1234567812345678ULL},
		{V64, 0x00ff00ff00ff00feULL},	// not one repeated element
	};
	host_log().clear();
	for (const auto &r : refused) {
		SCOPED_TRACE(r.imm);
		expect_refused(aarch64_insn_gen_logical_immediate(AARCH64_INSN_LOGIC_ORR, r.variant,
		                                                  R(1), R(2), r.imm), "");
	}
	expect_refused(aarch64_insn_gen_logical_immediate(AARCH64_INSN_LOGIC_ORR, kBadVariant, R(1),
	                                                  R(2), 0xff),
	               "aarch64_encode_immediate: unknown variant encoding 2\n");
	expect_refused(aarch64_insn_gen_logical_immediate(AARCH64_INSN_LOGIC_BIC, V64, R(1), R(2), 0xff),
	               "aarch64_insn_gen_logical_immediate: unknown logical encoding 1\n");
	expect_refused(aarch64_insn_gen_logical_shifted_reg(R(1), R(2), R(3), 0, V64,
	                                                    (enum aarch64_insn_logic_type)8),
	               "aarch64_insn_gen_logical_shifted_reg: unknown logical encoding 8\n");
}

// Operands that fit the 64-bit form but not the 32-bit one.
TEST(InsnRefuse, RegisterWidthMismatches)
{
	host_log().clear();
	expect_refused(aarch64_insn_gen_movewide(R(1), 1, 32, V32, AARCH64_INSN_MOVEWIDE_ZERO),
	               "aarch64_insn_gen_movewide: invalid shift encoding 32\n");
	EXPECT_NE(aarch64_insn_gen_movewide(R(1), 1, 32, V64, AARCH64_INSN_MOVEWIDE_ZERO), kErr);
	expect_refused(aarch64_insn_gen_data1(R(1), R(2), V32, AARCH64_INSN_DATA1_REVERSE_64),
	               "aarch64_insn_gen_data1: invalid variant for reverse64 0\n");
	expect_refused(aarch64_insn_gen_bitfield(R(1), R(2), 32, 0, V32, AARCH64_INSN_BITFIELD_MOVE),
	               "aarch64_insn_gen_bitfield: invalid immr encoding 32\n");
	expect_refused(aarch64_insn_gen_bitfield(R(1), R(2), 0, 32, V32, AARCH64_INSN_BITFIELD_MOVE),
	               "aarch64_insn_gen_bitfield: invalid imms encoding 32\n");
	expect_refused(aarch64_insn_gen_bitfield(R(1), R(2), 0, 64, V64, AARCH64_INSN_BITFIELD_MOVE),
	               "aarch64_insn_gen_bitfield: invalid imms encoding 64\n");
	expect_refused(aarch64_insn_gen_add_sub_shifted_reg(R(1), R(2), R(3), 32, V32,
	                                                    AARCH64_INSN_ADSB_ADD),
	               "aarch64_insn_gen_add_sub_shifted_reg: invalid shift encoding 32\n");
	expect_refused(aarch64_insn_gen_logical_shifted_reg(R(1), R(2), R(3), 32, V32,
	                                                    AARCH64_INSN_LOGIC_AND),
	               "aarch64_insn_gen_logical_shifted_reg: invalid shift encoding 32\n");
	expect_refused(aarch64_insn_gen_extr(V32, R(1), R(2), R(3), 32),
	               "aarch64_insn_gen_extr: invalid lsb encoding 32\n");
	expect_refused(aarch64_insn_gen_load_store_pair(R(1), R(2), R(3), 4, V64,
	                                                AARCH64_INSN_LDST_LOAD_PAIR_PRE_INDEX),
	               "aarch64_insn_gen_load_store_pair: offset must be multiples of 8 in the range of [-512, 504] 4\n");
}

// Each family refuses kinds it does not know with its own message, and every
// generator refuses a variant other than 32 or 64 bits.
TEST(InsnRefuse, UnknownKinds)
{
	host_log().clear();
	expect_refused(aarch64_insn_gen_load_store_reg(R(1), R(2), R(3), AARCH64_INSN_SIZE_8,
	                                               AARCH64_INSN_LDST_LOAD_EX),
	               "aarch64_insn_gen_load_store_reg: unknown load/store encoding 6\n");
	expect_refused(aarch64_insn_gen_load_store_reg(R(1), R(2), R(3), (enum aarch64_insn_size_type)4,
	                                               AARCH64_INSN_LDST_LOAD_REG_OFFSET),
	               "aarch64_insn_encode_ldst_size: unknown size encoding 4\n");
	expect_refused(aarch64_insn_gen_load_store_ex(R(1), R(2), R(3), AARCH64_INSN_SIZE_64,
	                                              AARCH64_INSN_LDST_LOAD_REG_OFFSET),
	               "aarch64_insn_gen_load_store_ex: unknown load/store exclusive encoding 0\n");
	expect_refused(aarch64_insn_gen_prfm(R(1), (enum aarch64_insn_prfm_type)3,
	                                     AARCH64_INSN_PRFM_TARGET_L1, AARCH64_INSN_PRFM_POLICY_KEEP),
	               "aarch64_insn_encode_prfm_imm: unknown prfm type encoding 3\n");
	expect_refused(aarch64_insn_gen_prfm(R(1), AARCH64_INSN_PRFM_TYPE_PLD,
	                                     (enum aarch64_insn_prfm_target)3, AARCH64_INSN_PRFM_POLICY_KEEP),
	               "aarch64_insn_encode_prfm_imm: unknown prfm target encoding 3\n");
	expect_refused(aarch64_insn_gen_prfm(R(1), AARCH64_INSN_PRFM_TYPE_PLD, AARCH64_INSN_PRFM_TARGET_L1,
	                                     (enum aarch64_insn_prfm_policy)2),
	               "aarch64_insn_encode_prfm_imm: unknown prfm policy encoding 2\n");
	expect_refused(aarch64_insn_gen_bitfield(R(1), R(2), 0, 0, V64, (enum aarch64_insn_bitfield_type)3),
	               "aarch64_insn_gen_bitfield: unknown bitfield encoding 3\n");
	expect_refused(aarch64_insn_gen_data1(R(1), R(2), V64, (enum aarch64_insn_data1_type)3),
	               "aarch64_insn_gen_data1: unknown data1 encoding 3\n");
	expect_refused(aarch64_insn_gen_data2(R(1), R(2), R(3), V64, (enum aarch64_insn_data2_type)6),
	               "aarch64_insn_gen_data2: unknown data2 encoding 6\n");
	expect_refused(aarch64_insn_gen_data3(R(1), R(2), R(3), R(4), V64, (enum aarch64_insn_data3_type)2),
	               "aarch64_insn_gen_data3: unknown data3 encoding 2\n");
	expect_refused(aarch64_insn_gen_add_sub_shifted_reg(R(1), R(2), R(3), 0, V64,
	                                                    (enum aarch64_insn_adsb_type)5),
	               "aarch64_insn_gen_add_sub_shifted_reg: unknown add/sub encoding 5\n");

	expect_refused(aarch64_insn_gen_add_sub_imm(R(1), R(2), 1, kBadVariant, AARCH64_INSN_ADSB_ADD),
	               "aarch64_insn_gen_add_sub_imm: unknown variant encoding 2\n");
	expect_refused(aarch64_insn_gen_bitfield(R(1), R(2), 0, 0, kBadVariant, AARCH64_INSN_BITFIELD_MOVE),
	               "aarch64_insn_gen_bitfield: unknown variant encoding 2\n");
	expect_refused(aarch64_insn_gen_movewide(R(1), 1, 0, kBadVariant, AARCH64_INSN_MOVEWIDE_ZERO),
	               "aarch64_insn_gen_movewide: unknown variant encoding 2\n");
	expect_refused(aarch64_insn_gen_load_store_pair(R(1), R(2), R(3), 0, kBadVariant,
	                                                AARCH64_INSN_LDST_LOAD_PAIR_PRE_INDEX),
	               "aarch64_insn_gen_load_store_pair: unknown variant encoding 2\n");
	expect_refused(aarch64_insn_gen_data1(R(1), R(2), kBadVariant, AARCH64_INSN_DATA1_REVERSE_16),
	               "aarch64_insn_gen_data1: unknown variant encoding 2\n");
	expect_refused(aarch64_insn_gen_data2(R(1), R(2), R(3), kBadVariant, AARCH64_INSN_DATA2_UDIV),
	               "aarch64_insn_gen_data2: unknown variant encoding 2\n");
	expect_refused(aarch64_insn_gen_data3(R(1), R(2), R(3), R(4), kBadVariant, AARCH64_INSN_DATA3_MADD),
	               "aarch64_insn_gen_data3: unknown variant encoding 2\n");
	expect_refused(aarch64_insn_gen_add_sub_shifted_reg(R(1), R(2), R(3), 0, kBadVariant,
	                                                    AARCH64_INSN_ADSB_ADD),
	               "aarch64_insn_gen_add_sub_shifted_reg: unknown variant encoding 2\n");
	expect_refused(aarch64_insn_gen_extr(kBadVariant, R(1), R(2), R(3), 0),
	               "aarch64_insn_gen_extr: unknown variant encoding 2\n");
}

// Field helpers: a register number above 31, an unknown register field, an
// unknown immediate kind; and the error instruction passes through every
// encoding step unchanged.
TEST(InsnFields, RefusalsAndErrorPropagation)
{
	host_log().clear();
	expect_refused(aarch64_insn_gen_branch_reg((enum aarch64_insn_register)32,
	                                           AARCH64_INSN_BRANCH_NOLINK),
	               "aarch64_insn_encode_register: unknown register encoding 32\n");
	expect_refused(aarch64_insn_encode_register((enum aarch64_insn_register_type)7, 0xd61f0000,
	                                            R(1)),
	               "aarch64_insn_encode_register: unknown register type encoding 7\n");
	expect_refused(aarch64_insn_encode_immediate((enum aarch64_insn_imm_type)12, 0x14000000, 1),
	               "aarch64_insn_encode_immediate: unknown immediate encoding 12\n");
	EXPECT_EQ(aarch64_insn_decode_immediate((enum aarch64_insn_imm_type)12, 0x14000000), 0u);
	EXPECT_EQ(host_log(), std::string(KERN_ERR) +
	                          "aarch64_insn_decode_immediate: unknown immediate encoding 12\n");
	host_log().clear();

	for (int kind = AARCH64_INSN_IMM_ADR; kind < AARCH64_INSN_IMM_MAX; kind++)
		EXPECT_EQ(aarch64_insn_encode_immediate((enum aarch64_insn_imm_type)kind, kErr, 0), kErr)
			<< "immediate kind " << kind;
	EXPECT_EQ(aarch64_insn_encode_register(AARCH64_INSN_REGTYPE_RN, kErr, R(0)), kErr);
	EXPECT_EQ(aarch64_insn_encode_ldst_size(AARCH64_INSN_SIZE_8, kErr), kErr);
	EXPECT_EQ(host_log(), "");
}

// Each immediate field in its place: an all-ones value fills exactly the
// field (bits outside it untouched) and decodes back; a wider value is cut
// to the field's width.
TEST(InsnFields, ImmediateFieldsRoundTrip)
{
	const struct {
		enum aarch64_insn_imm_type kind;
		u32 field;	// the bits the field occupies
	} fields[] = {
		{AARCH64_INSN_IMM_ADR, 0x60ffffe0}, {AARCH64_INSN_IMM_26, 0x03ffffff},
		{AARCH64_INSN_IMM_19, 0x00ffffe0},  {AARCH64_INSN_IMM_16, 0x001fffe0},
		{AARCH64_INSN_IMM_14, 0x0007ffe0},  {AARCH64_INSN_IMM_12, 0x003ffc00},
		{AARCH64_INSN_IMM_9, 0x001ff000},   {AARCH64_INSN_IMM_7, 0x003f8000},
		{AARCH64_INSN_IMM_6, 0x0000fc00},   {AARCH64_INSN_IMM_S, 0x0000fc00},
		{AARCH64_INSN_IMM_R, 0x003f0000},   {AARCH64_INSN_IMM_N, 0x00400000},
	};
	for (const auto &f : fields) {
		SCOPED_TRACE(f.kind);
		unsigned width = __builtin_popcount(f.field);
		u64 all = (1ULL << width) - 1;
		EXPECT_EQ(aarch64_insn_encode_immediate(f.kind, 0, ~0ULL), f.field);
		EXPECT_EQ(aarch64_insn_encode_immediate(f.kind, ~f.field, 0), ~f.field);
		EXPECT_EQ(aarch64_insn_decode_immediate(f.kind, f.field), all);
		EXPECT_EQ(aarch64_insn_decode_immediate(f.kind, ~f.field), 0u);
		u64 v = 0x5a5a5a5a5a5a5a5aULL & all;
		EXPECT_EQ(aarch64_insn_decode_immediate(f.kind, aarch64_insn_encode_immediate(f.kind, 0, v)), v);
	}
	// ADR: the low two bits go to immlo (30:29), the rest to immhi.
	EXPECT_EQ(aarch64_insn_encode_immediate(AARCH64_INSN_IMM_ADR, 0x10000000, 1), 0x30000000u);
	EXPECT_EQ(aarch64_insn_encode_immediate(AARCH64_INSN_IMM_ADR, 0x10000000, 4), 0x10000020u);
}

TEST(InsnFields, Registers)
{
	const u32 madd = 0x9b031041;	// madd x1, x2, x3, x4
	EXPECT_EQ(aarch64_insn_decode_register(AARCH64_INSN_REGTYPE_RD, madd), 1u);
	EXPECT_EQ(aarch64_insn_decode_register(AARCH64_INSN_REGTYPE_RN, madd), 2u);
	EXPECT_EQ(aarch64_insn_decode_register(AARCH64_INSN_REGTYPE_RM, madd), 3u);
	EXPECT_EQ(aarch64_insn_decode_register(AARCH64_INSN_REGTYPE_RA, madd), 4u);
	const u32 stxr = 0xc8037c41;	// stxr w3, x1, [x2]
	EXPECT_EQ(aarch64_insn_decode_register(AARCH64_INSN_REGTYPE_RS, stxr), 3u);
	EXPECT_EQ(aarch64_insn_decode_register(AARCH64_INSN_REGTYPE_RT, stxr), 1u);
	EXPECT_EQ(aarch64_insn_decode_register(AARCH64_INSN_REGTYPE_RT2, stxr), 31u);
	// Re-encoding replaces the old register rather than merging with it.
	EXPECT_EQ(aarch64_insn_encode_register(AARCH64_INSN_REGTYPE_RM, madd, R(30)), 0x9b1e1041u);
	EXPECT_EQ(aarch64_insn_encode_register(AARCH64_INSN_REGTYPE_RD, madd, R(0)), 0x9b031040u);
}

// Branch offsets of every immediate-branch family, both signs and the
// extremes, read back and rewritten.
TEST(InsnBranchOffset, GetAndSet)
{
	const struct {
		const char *text;
		u32 insn;
		s32 offset;
	} branches[] = {
		{"b #4096", 0x14000400, 4096},
		{"bl #-134217728", 0x96000000, -134217728},
		{"b #134217724", 0x15ffffff, 134217724},
		{"cbz w3, #64", 0x34000203, 64},
		{"cbnz x29, #-1048576", 0xb580001d, -1048576},
		{"b.ne #1048572", 0x547fffe1, 1048572},
		{"b.al #-4", 0x54ffffee, -4},
		{"tbz x1, #63, #-32768", 0xb6fc0001, -32768},
		{"tbnz w2, #3, #32764", 0x371bffe2, 32764},
	};
	for (const auto &b : branches) {
		SCOPED_TRACE(b.text);
		EXPECT_EQ(arm64_insn_get_branch_offset(b.insn), b.offset);
		EXPECT_TRUE(arm64_insn_is_branch_imm(b.insn));
		// Moving the offset elsewhere and back restores the instruction.
		u32 moved = arm64_insn_set_branch_offset(b.insn, 8);
		EXPECT_EQ(arm64_insn_get_branch_offset(moved), 8);
		EXPECT_EQ(arm64_insn_set_branch_offset(moved, b.offset), b.insn);
	}
}

TEST(InsnBranchOffset, AdrpPageOffsets)
{
	EXPECT_EQ(arm64_insn_adrp_get_offset(0x90800000), -4294967296LL);	// adrp x0, #-4GiB
	EXPECT_EQ(arm64_insn_adrp_get_offset(0xb0000001), 4096);		// adrp x1, #4096
	EXPECT_EQ(arm64_insn_adrp_set_offset(0x90000000, -4294967296LL), 0x90800000u);
	EXPECT_EQ(arm64_insn_adrp_set_offset(0x90000001, 4096), 0xb0000001u);
	EXPECT_EQ(arm64_insn_adrp_get_offset(arm64_insn_adrp_set_offset(0x90000002, 0xfffff000LL)),
	          0xfffff000LL);
}

TEST(InsnBranchOffsetDeathTest, OtherInstructionsAreBugs)
{
	EXPECT_DEATH(arm64_insn_get_branch_offset(0xd65f03c0), "BUG");		// ret
	EXPECT_DEATH(arm64_insn_set_branch_offset(0xd503201f, 4), "BUG");		// nop
	EXPECT_DEATH(arm64_insn_adrp_get_offset(0x10000000), "BUG");		// adr
	EXPECT_DEATH(arm64_insn_adrp_set_offset(0xf9400041, 4096), "BUG");	// ldr
}

TEST(InsnClassify, Nops)
{
	EXPECT_TRUE(arm64_insn_is_nop(0xd503201f));	// nop
	EXPECT_TRUE(arm64_insn_is_nop(0xd503223f));	// hint #17: no visible effect
	for (u32 hint : {0xd503203fu, 0xd503205fu, 0xd503207fu, 0xd503209fu, 0xd50320bfu})
		EXPECT_FALSE(arm64_insn_is_nop(hint)) << std::hex << hint;	// yield, wfe, wfi, sev, sevl
	EXPECT_FALSE(arm64_insn_is_nop(0xd5033fdf));	// isb
	EXPECT_FALSE(arm64_insn_is_nop(0x14000000));
}

TEST(InsnClassify, BranchesLiteralsAndClasses)
{
	const struct {
		const char *text;
		u32 insn;
		bool branch_imm, branch, literal;
		enum aarch64_insn_encoding_class cls;
	} cases[] = {
		{"b #4096", 0x14000400, true, true, false, AARCH64_INSN_CLS_BR_SYS},
		{"cbnz x29", 0xb580001d, true, true, false, AARCH64_INSN_CLS_BR_SYS},
		{"tbz x1", 0xb6fc0001, true, true, false, AARCH64_INSN_CLS_BR_SYS},
		{"b.ne", 0x547fffe1, true, true, false, AARCH64_INSN_CLS_BR_SYS},
		{"ret", 0xd65f03c0, false, true, false, AARCH64_INSN_CLS_BR_SYS},
		{"br x17", 0xd61f0220, false, true, false, AARCH64_INSN_CLS_BR_SYS},
		{"blr x30", 0xd63f03c0, false, true, false, AARCH64_INSN_CLS_BR_SYS},
		{"svc #0", 0xd4000001, false, false, false, AARCH64_INSN_CLS_BR_SYS},
		{"ldr x1, #8", 0x58000041, false, false, true, AARCH64_INSN_CLS_LDST},
		{"ldrsw x1, #-8", 0x98ffffc1, false, false, true, AARCH64_INSN_CLS_LDST},
		{"prfm pldl1keep, #16", 0xd8000080, false, false, true, AARCH64_INSN_CLS_LDST},
		{"adr x2, #-1", 0x70ffffe2, false, false, true, AARCH64_INSN_CLS_DP_IMM},
		{"adrp x1, #4096", 0xb0000001, false, false, true, AARCH64_INSN_CLS_DP_IMM},
		{"ldr x1, [x2]", 0xf9400041, false, false, false, AARCH64_INSN_CLS_LDST},
		{"madd x1, x2, x3, x4", 0x9b031041, false, false, false, AARCH64_INSN_CLS_DP_REG},
		{"fadd d0, d1, d2", 0x1e622820, false, false, false, AARCH64_INSN_CLS_DP_FPSIMD},
		{"udf #0", 0x00000000, false, false, false, AARCH64_INSN_CLS_UNKNOWN},
	};
	for (const auto &c : cases) {
		SCOPED_TRACE(c.text);
		EXPECT_EQ(arm64_insn_is_branch_imm(c.insn), c.branch_imm);
		EXPECT_EQ(arm64_insn_is_branch(c.insn), c.branch);
		EXPECT_EQ(arm64_insn_uses_literal(c.insn), c.literal);
		EXPECT_EQ(arm64_insn_class(c.insn), c.cls);
	}
	EXPECT_EQ(arm64_insn_sysreg_field(0xd5380001), 0xc000u);	// mrs x1, midr_el1
}

TEST(InsnClassify, HotPatchSafety)
{
	const u32 nop = 0xd503201f, b = 0x14000400, bl = 0x96000000, svc = 0xd4000001,
	          hvc = 0xd4000022, smc = 0xd4000043, brk = 0xd4210000, yield = 0xd503203f,
	          ldr = 0xf9400041, cbz = 0x34000203;
	EXPECT_TRUE(arm64_insn_hotpatch_safe(nop, b));
	EXPECT_TRUE(arm64_insn_hotpatch_safe(bl, nop));
	EXPECT_TRUE(arm64_insn_hotpatch_safe(svc, brk));
	EXPECT_TRUE(arm64_insn_hotpatch_safe(hvc, smc));
	EXPECT_FALSE(arm64_insn_hotpatch_safe(nop, ldr));
	EXPECT_FALSE(arm64_insn_hotpatch_safe(ldr, nop));
	EXPECT_FALSE(arm64_insn_hotpatch_safe(nop, cbz));
	EXPECT_FALSE(arm64_insn_hotpatch_safe(yield, b));
}

TEST(InsnClassify, A32Fields)
{
	EXPECT_FALSE(aarch32_insn_is_wide(0xe7ff));
	EXPECT_TRUE(aarch32_insn_is_wide(0xe800));
	EXPECT_TRUE(aarch32_insn_is_wide(0xf000));
	const u32 mcr = 0xee070f95;	// mcr p15, 0, r0, c7, c5, 4
	EXPECT_EQ(aarch32_insn_extract_reg_num(mcr, 12), 0u);
	EXPECT_EQ(aarch32_insn_extract_reg_num(mcr, 16), 7u);
	EXPECT_EQ(aarch32_insn_mcr_extract_opc2(mcr), 4u);
	EXPECT_EQ(aarch32_insn_mcr_extract_crm(mcr), 5u);
}
