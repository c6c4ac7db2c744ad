// Text patching on the running kernel: a small function in the kernel text is
// read, rewritten through the text-poke mapping and called again, so the new
// instructions must reach instruction fetch. (The encoders themselves are
// tested on the host against the assembler.)
#include "ktest.h"
#include <zorva/errno.h>
#include <asm/insn.h>
#include <asm/fixmap.h>
#include <asm/sysreg.h>
#include <asm/memory.h>

extern "C" {
// insn_test_target() returns 1, unless its patch sites say otherwise:
//   site_ret:  mov x0, #1     (rewritten to other values)
//   site_jump: nop            (rewritten to a branch to insn_test_other)
// insn_test_other() returns 3.
long insn_test_target(void);
extern u32 insn_test_site_ret[], insn_test_site_jump[], insn_test_other[];
}

__asm__(R"(
	.pushsection	.text.insn_test_target, "ax"
	.p2align	4
	.globl	insn_test_target, insn_test_site_ret, insn_test_site_jump, insn_test_other
	.type	insn_test_target, %function
insn_test_target:
insn_test_site_ret:
	mov	x0, #1
insn_test_site_jump:
	nop
	ret
	.type	insn_test_other, %function
insn_test_other:
	mov	x0, #3
	ret
	.popsection
)");

namespace {

constexpr u32 kMovX0_1 = 0xd2800020;	// mov x0, #1
constexpr u32 kNop = 0xd503201f;

// Calls through a volatile pointer, so that every call really executes the
// text as it is now.
long call_target()
{
	long (*volatile fn)(void) = insn_test_target;
	return fn();
}

u32 mov_x0(int value)
{
	return aarch64_insn_gen_movewide(AARCH64_INSN_REG_0, value, 0, AARCH64_INSN_VARIANT_64BIT,
	                                 AARCH64_INSN_MOVEWIDE_ZERO);
}

bool address_mapped(u64 va)
{
	__asm__ __volatile__("at s1e1r, %0" ::"r"(va));
	isb();
	return !(read_sysreg(par_el1) & 1);
}

// Puts the target back as it was assembled.
void restore_target()
{
	arm64_insn_patch_text_nosync(insn_test_site_ret, kMovX0_1);
	arm64_insn_patch_text_nosync(insn_test_site_jump, kNop);
}

} // namespace

static void reads_kernel_text(struct ktest *t)
{
	u32 insn = 0;
	KT_EXPECT_EQ(t, arm64_insn_read(insn_test_site_ret, &insn), 0);
	KT_EXPECT_EQ(t, insn, kMovX0_1);
	KT_EXPECT_EQ(t, arm64_insn_read(insn_test_site_jump, &insn), 0);
	KT_EXPECT_EQ(t, insn, kNop);
	KT_EXPECT_EQ(t, call_target(), 1);
}

// The no-sync writer takes any instruction: the function returns what the
// new instruction computes, and the text-poke slot is unmapped afterwards.
static void patched_function_runs_new_code(struct ktest *t)
{
	KT_EXPECT_EQ(t, arm64_insn_patch_text_nosync(insn_test_site_ret, mov_x0(42)), 0);
	KT_EXPECT_EQ(t, call_target(), 42);
	u32 insn = 0;
	KT_EXPECT_EQ(t, arm64_insn_read(insn_test_site_ret, &insn), 0);
	KT_EXPECT_EQ(t, insn, mov_x0(42));
	KT_EXPECT(t, !address_mapped(fix_to_virt(FIX_TEXT_POKE0)));

	KT_EXPECT_EQ(t, arm64_insn_patch_text_nosync(insn_test_site_ret, mov_x0(7)), 0);
	KT_EXPECT_EQ(t, call_target(), 7);
	restore_target();
	KT_EXPECT_EQ(t, call_target(), 1);
}

// A NOP replaced by a branch is hot-patch safe: it is written in place
// without stopping the machine, and the function then takes the branch.
static void nop_to_branch_without_stop_machine(struct ktest *t)
{
	u32 b = aarch64_insn_gen_branch_imm((unsigned long)insn_test_site_jump,
	                                    (unsigned long)insn_test_other, AARCH64_INSN_BRANCH_NOLINK);
	KT_EXPECT(t, arm64_insn_hotpatch_safe(kNop, b));
	void *addrs[] = {insn_test_site_jump};
	u32 insns[] = {b};
	KT_EXPECT_EQ(t, arm64_insn_patch_text(addrs, insns, 1), 0);
	KT_EXPECT_EQ(t, call_target(), 3);
	restore_target();
	KT_EXPECT_EQ(t, call_target(), 1);
}

// Anything else goes through stop-machine. Whichever way that ends, the
// result tells the truth: 0 only when the new instructions are in place.
static void other_changes_report_what_happened(struct ktest *t)
{
	void *addrs[] = {insn_test_site_ret};
	u32 insns[] = {mov_x0(9)};
	int ret = arm64_insn_patch_text(addrs, insns, 1);
	long now = call_target();
	if (ret == 0)
		KT_EXPECT_EQ(t, now, 9);
	else
		KT_EXPECT_EQ(t, now, 1);

	void *two_addrs[] = {insn_test_site_ret, insn_test_site_jump};
	u32 two_insns[] = {mov_x0(5), kNop};
	ret = arm64_insn_patch_text(two_addrs, two_insns, 2);
	now = call_target();
	if (ret == 0)
		KT_EXPECT_EQ(t, now, 5);
	else
		KT_EXPECT(t, now == 1 || now == 9);
	restore_target();
}

static void refusals(struct ktest *t)
{
	KT_EXPECT_EQ(t, arm64_insn_patch_text_nosync((u8 *)insn_test_site_ret + 2, kNop), -EINVAL);
	void *addrs[] = {insn_test_site_ret};
	u32 insns[] = {kNop};
	KT_EXPECT_EQ(t, arm64_insn_patch_text(addrs, insns, 0), -EINVAL);
	KT_EXPECT_EQ(t, arm64_insn_patch_text(addrs, insns, -1), -EINVAL);
	KT_EXPECT_EQ(t, call_target(), 1);
}

KTEST_SUITE_IN_THREADS(insn, "insn",
	KTEST_CASE(reads_kernel_text),
	KTEST_CASE(patched_function_runs_new_code),
	KTEST_CASE(nop_to_branch_without_stop_machine),
	KTEST_CASE(other_changes_report_what_happened),
	KTEST_CASE(refusals));
