// Instructions per exception round trip: a system call from EL0 to a no-op
// handler and back through the full entry, the same SVC through a minimal
// vector that only saves and restores the 320-byte frame (the floor to
// compare with), and one WARN report.
#include "../ktest.h"
#include "../user_mode.h"
#include "bench.h"
#include <zorva/bug.h>
#include <asm/frame.h>
#include <asm/sysreg.h>

static constexpr int kRoundTrips = 100;
static constexpr int kWarnReports = 10;
static constexpr unsigned int kNoopSlot = 66;

USER_PROGRAM(bench_svc);

// 100 system calls of slot 66 inside the counting window, then the exit. One
// call before the window warms up what runs only once (a placeholder's first
// report, say), so that the window sees the steady state.
asm(R"(
	.section .rodata
	.p2align 2
	.globl	bench_svc_start, bench_svc_end
bench_svc_start:
	mov	x8, #66
	svc	#0
	hint	#100
	.rept	100
	svc	#0
	.endr
	hint	#101
	mov	x8, #93
	svc	#0
	b	.
bench_svc_end:

// The floor: a vector table whose EL0 synchronous entry saves the 320-byte
// frame (x0-x30, SP_EL0, ELR, SPSR) and restores it again. The exit call
// (number 93) goes on to the real vectors.
	.text
	.p2align 11
	.globl	bench_min_vectors
bench_min_vectors:
	.rept	8
	.p2align 7
	b	.
	.endr
	.p2align 7
	cmp	x8, #93
	b.eq	1f
	sub	sp, sp, #320
	stp	x0, x1, [sp, #16 * 0]
	stp	x2, x3, [sp, #16 * 1]
	stp	x4, x5, [sp, #16 * 2]
	stp	x6, x7, [sp, #16 * 3]
	stp	x8, x9, [sp, #16 * 4]
	stp	x10, x11, [sp, #16 * 5]
	stp	x12, x13, [sp, #16 * 6]
	stp	x14, x15, [sp, #16 * 7]
	stp	x16, x17, [sp, #16 * 8]
	stp	x18, x19, [sp, #16 * 9]
	stp	x20, x21, [sp, #16 * 10]
	stp	x22, x23, [sp, #16 * 11]
	stp	x24, x25, [sp, #16 * 12]
	stp	x26, x27, [sp, #16 * 13]
	stp	x28, x29, [sp, #16 * 14]
	mrs	x21, sp_el0
	mrs	x22, elr_el1
	mrs	x23, spsr_el1
	stp	x30, x21, [sp, #0xf0]
	stp	x22, x23, [sp, #0x100]
	ldp	x22, x23, [sp, #0x100]
	msr	elr_el1, x22
	msr	spsr_el1, x23
	ldp	x30, x21, [sp, #0xf0]
	msr	sp_el0, x21
	ldp	x0, x1, [sp, #16 * 0]
	ldp	x2, x3, [sp, #16 * 1]
	ldp	x4, x5, [sp, #16 * 2]
	ldp	x6, x7, [sp, #16 * 3]
	ldp	x8, x9, [sp, #16 * 4]
	ldp	x10, x11, [sp, #16 * 5]
	ldp	x12, x13, [sp, #16 * 6]
	ldp	x14, x15, [sp, #16 * 7]
	ldp	x16, x17, [sp, #16 * 8]
	ldp	x18, x19, [sp, #16 * 9]
	ldp	x20, x21, [sp, #16 * 10]
	ldp	x22, x23, [sp, #16 * 11]
	ldp	x24, x25, [sp, #16 * 12]
	ldp	x26, x27, [sp, #16 * 13]
	ldp	x28, x29, [sp, #16 * 14]
	add	sp, sp, #320
	eret
1:	msr	tpidrro_el0, x9
	adrp	x9, arm64_vectors
	add	x9, x9, :lo12:arm64_vectors
	msr	vbar_el1, x9
	isb
	mrs	x9, tpidrro_el0
	b	arm64_vectors + 0x400
	.rept	7
	.p2align 7
	b	.
	.endr
)");

extern "C" {
extern char bench_min_vectors[];

long bench_noop_syscall(unsigned long, unsigned long, unsigned long, unsigned long, unsigned long,
                        unsigned long)
{
	return 0;
}

noinline int bench_warn_site(int cond) { return WARN_ON(cond); }
}

static void run_svc_program(struct ktest *t)
{
	struct user_result res;
	syscall_fn_t old = syscall_slot_swap(kNoopSlot, bench_noop_syscall);
	KT_EXPECT(t, user_mode_run(bench_svc_start, USER_PROGRAM_LEN(bench_svc), &res));
	syscall_slot_swap(kNoopSlot, old);
}

// Window 0: kRoundTrips system calls through the kernel's entry.
static void svc_round_trip(struct ktest *t) { run_svc_program(t); }

// Window 1: the same SVCs through the save-and-restore floor.
static void minimal_frame_round_trip(struct ktest *t)
{
	write_sysreg(bench_min_vectors, vbar_el1);
	isb();
	run_svc_program(t);
	KT_EXPECT(t, read_sysreg(vbar_el1) == (u64)arm64_vectors);
	write_sysreg(arm64_vectors, vbar_el1);
	isb();
}

// Window 2: kWarnReports WARN reports (printed to the serial console).
static void warn_report(struct ktest *t)
{
	int fired = 0;
	BENCH_WINDOW_START();
	for (int i = 0; i < kWarnReports; i++)
		fired += bench_warn_site(1);
	BENCH_WINDOW_STOP();
	KT_EXPECT_EQ(t, fired, kWarnReports);
}

static int bench_entry_setup(void) { return user_mode_map(); }

static const struct ktest_case bench_entry_cases[] = {
	KTEST_CASE(svc_round_trip),
	KTEST_CASE(minimal_frame_round_trip),
	KTEST_CASE(warn_report),
};
static const struct ktest_suite bench_entry_suite __used __section(".ktest.suites") __aligned(8) = {
	"bench.entry", bench_entry_cases, ARRAY_SIZE(bench_entry_cases), bench_entry_setup};

static_assert(kRoundTrips == 100 && kNoopSlot == 66, "the program above hard-codes these");
