// The EL2 stub on a machine entered at EL2 without the virtualisation host
// extensions (the kernel dropped to EL1 and left the stub in VBAR_EL2): its
// requests, its answer to an unknown one, and switching to another vector
// table and back.
#include "ktest.h"
#include <asm/memory.h>
#include <asm/virt.h>

namespace {

// One HVC #0 with x0 and x1; the stub's x0.
unsigned long hvc_call(unsigned long x0, unsigned long x1)
{
	register unsigned long r0 asm("x0") = x0;
	register unsigned long r1 asm("x1") = x1;
	asm volatile("hvc #0" : "+r"(r0), "+r"(r1) : : "x8", "memory");
	return r0;
}

} // namespace

// A table of its own at EL2: every request from EL1 answers 0x5ca1ab1e,
// and request 0 also installs the table in x1 (so the test can go back).
extern "C" const char hyp_test_vectors[];
asm(R"(
	.text
	.p2align 11
	.globl	hyp_test_vectors
hyp_test_vectors:
	.rept	8
	.p2align 7
	b	.
	.endr
	.p2align 7
	cbnz	x0, 1f
	msr	vbar_el2, x1
1:	movz	x0, #0xab1e
	movk	x0, #0x5ca1, lsl #16
	eret
	.rept	7
	.p2align 7
	b	.
	.endr
)");

static void requests_and_vector_switch(struct ktest *t)
{
	if (!arm64_hyp_mode_available() || arm64_kernel_in_hyp_mode()) {
		KT_EXPECT(t, !"entered at EL2 and running at EL1");
		return;
	}
	KT_EXPECT_EQ(t, el2_stub_reset_vectors(), 0);
	KT_EXPECT_EQ(t, hvc_call(7, 0), HVC_STUB_ERR);
	KT_EXPECT_EQ(t, hvc_call(HVC_STUB_ERR, 0), HVC_STUB_ERR);

	// Another table takes over; through it the stub comes back.
	KT_EXPECT_EQ(t, el2_stub_set_vectors(__pa_symbol(hyp_test_vectors)), 0);
	KT_EXPECT_EQ(t, hvc_call(HVC_RESET_VECTORS, 0), 0x5ca1ab1e);
	KT_EXPECT_EQ(t, el2_stub_set_vectors(__pa_symbol(arm64_hyp_stub_vectors)), 0x5ca1ab1e);
	KT_EXPECT_EQ(t, hvc_call(7, 0), HVC_STUB_ERR);
	KT_EXPECT_EQ(t, el2_stub_reset_vectors(), 0);
}

KTEST_SUITE(hyp_stub, "hyp_stub",
	KTEST_CASE(requests_and_vector_switch));
