// FP/SIMD state from user mode: two user threads that both fill every
// FP/SIMD register and yield to each other keep their own values (the switch
// saves them, the way back to user space reloads them), and kernel code that
// borrows the registers between kernel_neon_begin and kernel_neon_end leaves
// a user task's values intact. The threads are kernel threads given a
// stand-in address space, which makes them user tasks for the FP/SIMD code.
#include "ktest.h"
#include "sched_fixture.h"
#include "user_mode.h"
#include <zorva/kernel.h>
#include <zorva/sched.h>
#include <zorva/completion.h>
#include <zorva/mm_types.h>
#include <asm/fpsimd.h>
#include <asm/thread_info.h>
#include <asm/irqflags.h>

// Fills V0-V31 from the seed in x0 (Vn = {seed + n, ~(seed + n)}) and FPCR's
// rounding mode from its low two bits, makes system call x21 x20 times,
// then checks everything and exits with 0 (intact) or 1.
#define FP_PROGRAM(name, calls, nr)                                             \
	asm(".section .rodata\n"                                                    \
	    ".arch_extension fp\n"                                                  \
	    ".arch_extension simd\n"                                                \
	    ".p2align 2\n"                                                          \
	    ".globl " #name "_start, " #name "_end\n" #name "_start:\n"             \
	    "mov x19, x0\n"                                                         \
	    "mov x20, #" #calls "\n"                                                \
	    "mov x21, #" #nr "\n"                                                   \
	    FP_FILL                                                                 \
	    "and x1, x19, #3\n"                                                     \
	    "lsl x1, x1, #22\n"                                                     \
	    "msr fpcr, x1\n"                                                        \
	    "1: mov x8, x21\n"                                                      \
	    "svc #0\n"                                                              \
	    "subs x20, x20, #1\n"                                                   \
	    "b.ne 1b\n"                                                             \
	    FP_CHECK                                                                \
	    "mrs x1, fpcr\n"                                                        \
	    "and x2, x19, #3\n"                                                     \
	    "lsl x2, x2, #22\n"                                                     \
	    "cmp x1, x2\n"                                                          \
	    "b.ne 8f\n"                                                             \
	    "mov x0, #0\n"                                                          \
	    "b 9f\n"                                                                \
	    "8: mov x0, #1\n"                                                       \
	    "9: mov x8, #93\n"                                                      \
	    "svc #0\n"                                                              \
	    "b .\n" #name "_end:\n"                                                 \
	    ".text\n")

#define FP_FILL \
	"add	x1, x19, #0\n" \
	"mvn	x2, x1\n" \
	"fmov	d0, x1\n" \
	"mov	v0.d[1], x2\n" \
	"add	x1, x19, #1\n" \
	"mvn	x2, x1\n" \
	"fmov	d1, x1\n" \
	"mov	v1.d[1], x2\n" \
	"add	x1, x19, #2\n" \
	"mvn	x2, x1\n" \
	"fmov	d2, x1\n" \
	"mov	v2.d[1], x2\n" \
	"add	x1, x19, #3\n" \
	"mvn	x2, x1\n" \
	"fmov	d3, x1\n" \
	"mov	v3.d[1], x2\n" \
	"add	x1, x19, #4\n" \
	"mvn	x2, x1\n" \
	"fmov	d4, x1\n" \
	"mov	v4.d[1], x2\n" \
	"add	x1, x19, #5\n" \
	"mvn	x2, x1\n" \
	"fmov	d5, x1\n" \
	"mov	v5.d[1], x2\n" \
	"add	x1, x19, #6\n" \
	"mvn	x2, x1\n" \
	"fmov	d6, x1\n" \
	"mov	v6.d[1], x2\n" \
	"add	x1, x19, #7\n" \
	"mvn	x2, x1\n" \
	"fmov	d7, x1\n" \
	"mov	v7.d[1], x2\n" \
	"add	x1, x19, #8\n" \
	"mvn	x2, x1\n" \
	"fmov	d8, x1\n" \
	"mov	v8.d[1], x2\n" \
	"add	x1, x19, #9\n" \
	"mvn	x2, x1\n" \
	"fmov	d9, x1\n" \
	"mov	v9.d[1], x2\n" \
	"add	x1, x19, #10\n" \
	"mvn	x2, x1\n" \
	"fmov	d10, x1\n" \
	"mov	v10.d[1], x2\n" \
	"add	x1, x19, #11\n" \
	"mvn	x2, x1\n" \
	"fmov	d11, x1\n" \
	"mov	v11.d[1], x2\n" \
	"add	x1, x19, #12\n" \
	"mvn	x2, x1\n" \
	"fmov	d12, x1\n" \
	"mov	v12.d[1], x2\n" \
	"add	x1, x19, #13\n" \
	"mvn	x2, x1\n" \
	"fmov	d13, x1\n" \
	"mov	v13.d[1], x2\n" \
	"add	x1, x19, #14\n" \
	"mvn	x2, x1\n" \
	"fmov	d14, x1\n" \
	"mov	v14.d[1], x2\n" \
	"add	x1, x19, #15\n" \
	"mvn	x2, x1\n" \
	"fmov	d15, x1\n" \
	"mov	v15.d[1], x2\n" \
	"add	x1, x19, #16\n" \
	"mvn	x2, x1\n" \
	"fmov	d16, x1\n" \
	"mov	v16.d[1], x2\n" \
	"add	x1, x19, #17\n" \
	"mvn	x2, x1\n" \
	"fmov	d17, x1\n" \
	"mov	v17.d[1], x2\n" \
	"add	x1, x19, #18\n" \
	"mvn	x2, x1\n" \
	"fmov	d18, x1\n" \
	"mov	v18.d[1], x2\n" \
	"add	x1, x19, #19\n" \
	"mvn	x2, x1\n" \
	"fmov	d19, x1\n" \
	"mov	v19.d[1], x2\n" \
	"add	x1, x19, #20\n" \
	"mvn	x2, x1\n" \
	"fmov	d20, x1\n" \
	"mov	v20.d[1], x2\n" \
	"add	x1, x19, #21\n" \
	"mvn	x2, x1\n" \
	"fmov	d21, x1\n" \
	"mov	v21.d[1], x2\n" \
	"add	x1, x19, #22\n" \
	"mvn	x2, x1\n" \
	"fmov	d22, x1\n" \
	"mov	v22.d[1], x2\n" \
	"add	x1, x19, #23\n" \
	"mvn	x2, x1\n" \
	"fmov	d23, x1\n" \
	"mov	v23.d[1], x2\n" \
	"add	x1, x19, #24\n" \
	"mvn	x2, x1\n" \
	"fmov	d24, x1\n" \
	"mov	v24.d[1], x2\n" \
	"add	x1, x19, #25\n" \
	"mvn	x2, x1\n" \
	"fmov	d25, x1\n" \
	"mov	v25.d[1], x2\n" \
	"add	x1, x19, #26\n" \
	"mvn	x2, x1\n" \
	"fmov	d26, x1\n" \
	"mov	v26.d[1], x2\n" \
	"add	x1, x19, #27\n" \
	"mvn	x2, x1\n" \
	"fmov	d27, x1\n" \
	"mov	v27.d[1], x2\n" \
	"add	x1, x19, #28\n" \
	"mvn	x2, x1\n" \
	"fmov	d28, x1\n" \
	"mov	v28.d[1], x2\n" \
	"add	x1, x19, #29\n" \
	"mvn	x2, x1\n" \
	"fmov	d29, x1\n" \
	"mov	v29.d[1], x2\n" \
	"add	x1, x19, #30\n" \
	"mvn	x2, x1\n" \
	"fmov	d30, x1\n" \
	"mov	v30.d[1], x2\n" \
	"add	x1, x19, #31\n" \
	"mvn	x2, x1\n" \
	"fmov	d31, x1\n" \
	"mov	v31.d[1], x2\n"
#define FP_CHECK \
	"add	x1, x19, #0\n" \
	"fmov	x2, d0\n" \
	"cmp	x1, x2\n" \
	"b.ne	8f\n" \
	"mvn	x1, x1\n" \
	"mov	x2, v0.d[1]\n" \
	"cmp	x1, x2\n" \
	"b.ne	8f\n" \
	"add	x1, x19, #1\n" \
	"fmov	x2, d1\n" \
	"cmp	x1, x2\n" \
	"b.ne	8f\n" \
	"mvn	x1, x1\n" \
	"mov	x2, v1.d[1]\n" \
	"cmp	x1, x2\n" \
	"b.ne	8f\n" \
	"add	x1, x19, #2\n" \
	"fmov	x2, d2\n" \
	"cmp	x1, x2\n" \
	"b.ne	8f\n" \
	"mvn	x1, x1\n" \
	"mov	x2, v2.d[1]\n" \
	"cmp	x1, x2\n" \
	"b.ne	8f\n" \
	"add	x1, x19, #3\n" \
	"fmov	x2, d3\n" \
	"cmp	x1, x2\n" \
	"b.ne	8f\n" \
	"mvn	x1, x1\n" \
	"mov	x2, v3.d[1]\n" \
	"cmp	x1, x2\n" \
	"b.ne	8f\n" \
	"add	x1, x19, #4\n" \
	"fmov	x2, d4\n" \
	"cmp	x1, x2\n" \
	"b.ne	8f\n" \
	"mvn	x1, x1\n" \
	"mov	x2, v4.d[1]\n" \
	"cmp	x1, x2\n" \
	"b.ne	8f\n" \
	"add	x1, x19, #5\n" \
	"fmov	x2, d5\n" \
	"cmp	x1, x2\n" \
	"b.ne	8f\n" \
	"mvn	x1, x1\n" \
	"mov	x2, v5.d[1]\n" \
	"cmp	x1, x2\n" \
	"b.ne	8f\n" \
	"add	x1, x19, #6\n" \
	"fmov	x2, d6\n" \
	"cmp	x1, x2\n" \
	"b.ne	8f\n" \
	"mvn	x1, x1\n" \
	"mov	x2, v6.d[1]\n" \
	"cmp	x1, x2\n" \
	"b.ne	8f\n" \
	"add	x1, x19, #7\n" \
	"fmov	x2, d7\n" \
	"cmp	x1, x2\n" \
	"b.ne	8f\n" \
	"mvn	x1, x1\n" \
	"mov	x2, v7.d[1]\n" \
	"cmp	x1, x2\n" \
	"b.ne	8f\n" \
	"add	x1, x19, #8\n" \
	"fmov	x2, d8\n" \
	"cmp	x1, x2\n" \
	"b.ne	8f\n" \
	"mvn	x1, x1\n" \
	"mov	x2, v8.d[1]\n" \
	"cmp	x1, x2\n" \
	"b.ne	8f\n" \
	"add	x1, x19, #9\n" \
	"fmov	x2, d9\n" \
	"cmp	x1, x2\n" \
	"b.ne	8f\n" \
	"mvn	x1, x1\n" \
	"mov	x2, v9.d[1]\n" \
	"cmp	x1, x2\n" \
	"b.ne	8f\n" \
	"add	x1, x19, #10\n" \
	"fmov	x2, d10\n" \
	"cmp	x1, x2\n" \
	"b.ne	8f\n" \
	"mvn	x1, x1\n" \
	"mov	x2, v10.d[1]\n" \
	"cmp	x1, x2\n" \
	"b.ne	8f\n" \
	"add	x1, x19, #11\n" \
	"fmov	x2, d11\n" \
	"cmp	x1, x2\n" \
	"b.ne	8f\n" \
	"mvn	x1, x1\n" \
	"mov	x2, v11.d[1]\n" \
	"cmp	x1, x2\n" \
	"b.ne	8f\n" \
	"add	x1, x19, #12\n" \
	"fmov	x2, d12\n" \
	"cmp	x1, x2\n" \
	"b.ne	8f\n" \
	"mvn	x1, x1\n" \
	"mov	x2, v12.d[1]\n" \
	"cmp	x1, x2\n" \
	"b.ne	8f\n" \
	"add	x1, x19, #13\n" \
	"fmov	x2, d13\n" \
	"cmp	x1, x2\n" \
	"b.ne	8f\n" \
	"mvn	x1, x1\n" \
	"mov	x2, v13.d[1]\n" \
	"cmp	x1, x2\n" \
	"b.ne	8f\n" \
	"add	x1, x19, #14\n" \
	"fmov	x2, d14\n" \
	"cmp	x1, x2\n" \
	"b.ne	8f\n" \
	"mvn	x1, x1\n" \
	"mov	x2, v14.d[1]\n" \
	"cmp	x1, x2\n" \
	"b.ne	8f\n" \
	"add	x1, x19, #15\n" \
	"fmov	x2, d15\n" \
	"cmp	x1, x2\n" \
	"b.ne	8f\n" \
	"mvn	x1, x1\n" \
	"mov	x2, v15.d[1]\n" \
	"cmp	x1, x2\n" \
	"b.ne	8f\n" \
	"add	x1, x19, #16\n" \
	"fmov	x2, d16\n" \
	"cmp	x1, x2\n" \
	"b.ne	8f\n" \
	"mvn	x1, x1\n" \
	"mov	x2, v16.d[1]\n" \
	"cmp	x1, x2\n" \
	"b.ne	8f\n" \
	"add	x1, x19, #17\n" \
	"fmov	x2, d17\n" \
	"cmp	x1, x2\n" \
	"b.ne	8f\n" \
	"mvn	x1, x1\n" \
	"mov	x2, v17.d[1]\n" \
	"cmp	x1, x2\n" \
	"b.ne	8f\n" \
	"add	x1, x19, #18\n" \
	"fmov	x2, d18\n" \
	"cmp	x1, x2\n" \
	"b.ne	8f\n" \
	"mvn	x1, x1\n" \
	"mov	x2, v18.d[1]\n" \
	"cmp	x1, x2\n" \
	"b.ne	8f\n" \
	"add	x1, x19, #19\n" \
	"fmov	x2, d19\n" \
	"cmp	x1, x2\n" \
	"b.ne	8f\n" \
	"mvn	x1, x1\n" \
	"mov	x2, v19.d[1]\n" \
	"cmp	x1, x2\n" \
	"b.ne	8f\n" \
	"add	x1, x19, #20\n" \
	"fmov	x2, d20\n" \
	"cmp	x1, x2\n" \
	"b.ne	8f\n" \
	"mvn	x1, x1\n" \
	"mov	x2, v20.d[1]\n" \
	"cmp	x1, x2\n" \
	"b.ne	8f\n" \
	"add	x1, x19, #21\n" \
	"fmov	x2, d21\n" \
	"cmp	x1, x2\n" \
	"b.ne	8f\n" \
	"mvn	x1, x1\n" \
	"mov	x2, v21.d[1]\n" \
	"cmp	x1, x2\n" \
	"b.ne	8f\n" \
	"add	x1, x19, #22\n" \
	"fmov	x2, d22\n" \
	"cmp	x1, x2\n" \
	"b.ne	8f\n" \
	"mvn	x1, x1\n" \
	"mov	x2, v22.d[1]\n" \
	"cmp	x1, x2\n" \
	"b.ne	8f\n" \
	"add	x1, x19, #23\n" \
	"fmov	x2, d23\n" \
	"cmp	x1, x2\n" \
	"b.ne	8f\n" \
	"mvn	x1, x1\n" \
	"mov	x2, v23.d[1]\n" \
	"cmp	x1, x2\n" \
	"b.ne	8f\n" \
	"add	x1, x19, #24\n" \
	"fmov	x2, d24\n" \
	"cmp	x1, x2\n" \
	"b.ne	8f\n" \
	"mvn	x1, x1\n" \
	"mov	x2, v24.d[1]\n" \
	"cmp	x1, x2\n" \
	"b.ne	8f\n" \
	"add	x1, x19, #25\n" \
	"fmov	x2, d25\n" \
	"cmp	x1, x2\n" \
	"b.ne	8f\n" \
	"mvn	x1, x1\n" \
	"mov	x2, v25.d[1]\n" \
	"cmp	x1, x2\n" \
	"b.ne	8f\n" \
	"add	x1, x19, #26\n" \
	"fmov	x2, d26\n" \
	"cmp	x1, x2\n" \
	"b.ne	8f\n" \
	"mvn	x1, x1\n" \
	"mov	x2, v26.d[1]\n" \
	"cmp	x1, x2\n" \
	"b.ne	8f\n" \
	"add	x1, x19, #27\n" \
	"fmov	x2, d27\n" \
	"cmp	x1, x2\n" \
	"b.ne	8f\n" \
	"mvn	x1, x1\n" \
	"mov	x2, v27.d[1]\n" \
	"cmp	x1, x2\n" \
	"b.ne	8f\n" \
	"add	x1, x19, #28\n" \
	"fmov	x2, d28\n" \
	"cmp	x1, x2\n" \
	"b.ne	8f\n" \
	"mvn	x1, x1\n" \
	"mov	x2, v28.d[1]\n" \
	"cmp	x1, x2\n" \
	"b.ne	8f\n" \
	"add	x1, x19, #29\n" \
	"fmov	x2, d29\n" \
	"cmp	x1, x2\n" \
	"b.ne	8f\n" \
	"mvn	x1, x1\n" \
	"mov	x2, v29.d[1]\n" \
	"cmp	x1, x2\n" \
	"b.ne	8f\n" \
	"add	x1, x19, #30\n" \
	"fmov	x2, d30\n" \
	"cmp	x1, x2\n" \
	"b.ne	8f\n" \
	"mvn	x1, x1\n" \
	"mov	x2, v30.d[1]\n" \
	"cmp	x1, x2\n" \
	"b.ne	8f\n" \
	"add	x1, x19, #31\n" \
	"fmov	x2, d31\n" \
	"cmp	x1, x2\n" \
	"b.ne	8f\n" \
	"mvn	x1, x1\n" \
	"mov	x2, v31.d[1]\n" \
	"cmp	x1, x2\n" \
	"b.ne	8f\n"

// Slot 244 never gets a service: the tests borrow it.
constexpr unsigned int kBorrowedSlot = 244;

USER_PROGRAM(fp_yield_prog);
FP_PROGRAM(fp_yield_prog, 4, 124);
USER_PROGRAM(fp_borrow_prog);
FP_PROGRAM(fp_borrow_prog, 1, 244);

namespace {

// Each thread's way back from user mode: the kernel SP saved at entry, and
// the program's result.
struct el0_slot {
	struct task_struct *task;
	u64 kernel_sp;
	long result;
};
el0_slot slots[4];

el0_slot *slot_of(struct task_struct *p)
{
	for (el0_slot &s : slots)
		if (s.task == p)
			return &s;
	return nullptr;
}

} // namespace

extern "C" {
// Enters user mode at pc with x0 = arg, saving the callee-saved registers
// and the SP in *kernel_sp; fp_el0_return comes back here.
void fp_el0_enter(u64 pc, u64 sp, u64 arg, u64 *kernel_sp);
__noreturn void fp_el0_return(u64 kernel_sp);

// System call 93 while a program runs: its result, and back to where the
// thread entered user mode.
long fp_el0_exit(unsigned long a0, unsigned long, unsigned long, unsigned long, unsigned long,
                 unsigned long)
{
	el0_slot *s = slot_of(current);
	s->result = (long)a0;
	fp_el0_return(s->kernel_sp);
}
}

asm(R"(
	.text
	.p2align 2
	.globl	fp_el0_enter
fp_el0_enter:
	stp	x29, x30, [sp, #-96]!
	mov	x29, sp
	stp	x19, x20, [sp, #16]
	stp	x21, x22, [sp, #32]
	stp	x23, x24, [sp, #48]
	stp	x25, x26, [sp, #64]
	stp	x27, x28, [sp, #80]
	mov	x4, sp
	str	x4, [x3]
	msr	daifset, #0xf
	msr	sp_el0, x1
	msr	elr_el1, x0
	msr	spsr_el1, xzr
	mov	x0, x2
	mov	x1, xzr
	mov	x2, xzr
	mov	x3, xzr
	mov	x29, xzr
	mov	x30, xzr
	eret

	.globl	fp_el0_return
fp_el0_return:
	mov	sp, x0
	ldp	x19, x20, [sp, #16]
	ldp	x21, x22, [sp, #32]
	ldp	x23, x24, [sp, #48]
	ldp	x25, x26, [sp, #64]
	ldp	x27, x28, [sp, #80]
	ldp	x29, x30, [sp], #96
	ret
)");

namespace {

struct el0_run {
	u64 seed;
	el0_slot *slot;
};

int el0_thread_fn(void *arg)
{
	auto *r = static_cast<el0_run *>(arg);
	r->slot->task = current;
	// What the way back to user space does first: load the task's state.
	arm64_fpsimd_restore_current_state();
	fp_el0_enter(USER_CODE_VA, USER_STACK_TOP, r->seed, &r->slot->kernel_sp);
	return 0;
}

// Runs the loaded program in `count` threads with different seeds; the
// results land in slots[].
bool run_el0_threads(int count, struct mm_struct *mm)
{
	struct ktest_thread th[2];
	el0_run runs[2];

	for (int i = 0; i < count; i++) {
		slots[i] = {nullptr, 0, -1};
		runs[i] = {0x1000 * (u64)(i + 1) + (u64)i, &slots[i]};
		if (!ktest_thread_create(&th[i], "fpuser", el0_thread_fn, &runs[i], mm))
			return false;
	}
	for (int i = 0; i < count; i++)
		ktest_thread_start(&th[i]);
	bool ok = ktest_threads_wait(th, count);
	for (int i = 0; i < count; i++)
		ktest_thread_free(&th[i]);
	return ok;
}

bool setup_el0(const u32 *prog, size_t len)
{
	if (user_mode_map())
		return false;
	if (!user_mode_load(prog, len)) {
		user_mode_unmap();
		return false;
	}
	return true;
}

void registers_survive_switches(struct ktest *t)
{
	KT_EXPECT(t, setup_el0(fp_yield_prog_start, USER_PROGRAM_LEN(fp_yield_prog)));
	syscall_fn_t old = syscall_slot_swap(USER_EXIT_NR, fp_el0_exit);

	// User tasks: each keeps its own registers across the yields.
	KT_EXPECT(t, run_el0_threads(2, &init_mm));
	KT_EXPECT_EQ(t, slots[0].result, 0);
	KT_EXPECT_EQ(t, slots[1].result, 0);

	// Without an address space nothing is saved: the thread that filled
	// the registers first finds the other's values.
	KT_EXPECT(t, run_el0_threads(2, nullptr));
	KT_EXPECT_EQ(t, slots[0].result + slots[1].result, 1);

	syscall_slot_swap(USER_EXIT_NR, old);
	user_mode_unmap();
}

// --- kernel-mode NEON ------------------------------------------------------------------

struct neon_observed {
	bool stale_marked;
	bool owner_cleared;
	bool busy;
	bool may_use_inside;
	bool busy_after;
};
neon_observed observed;

inline void clobber_fpsimd(void)
{
	asm volatile(".arch_extension fp\n.arch_extension simd\n"
	             	             "movi	v0.2d, #0xff00ff00ff00ff00\n"
	             "movi	v1.2d, #0xff00ff00ff00ff00\n"
	             "movi	v2.2d, #0xff00ff00ff00ff00\n"
	             "movi	v3.2d, #0xff00ff00ff00ff00\n"
	             "movi	v4.2d, #0xff00ff00ff00ff00\n"
	             "movi	v5.2d, #0xff00ff00ff00ff00\n"
	             "movi	v6.2d, #0xff00ff00ff00ff00\n"
	             "movi	v7.2d, #0xff00ff00ff00ff00\n"
	             "movi	v8.2d, #0xff00ff00ff00ff00\n"
	             "movi	v9.2d, #0xff00ff00ff00ff00\n"
	             "movi	v10.2d, #0xff00ff00ff00ff00\n"
	             "movi	v11.2d, #0xff00ff00ff00ff00\n"
	             "movi	v12.2d, #0xff00ff00ff00ff00\n"
	             "movi	v13.2d, #0xff00ff00ff00ff00\n"
	             "movi	v14.2d, #0xff00ff00ff00ff00\n"
	             "movi	v15.2d, #0xff00ff00ff00ff00\n"
	             "movi	v16.2d, #0xff00ff00ff00ff00\n"
	             "movi	v17.2d, #0xff00ff00ff00ff00\n"
	             "movi	v18.2d, #0xff00ff00ff00ff00\n"
	             "movi	v19.2d, #0xff00ff00ff00ff00\n"
	             "movi	v20.2d, #0xff00ff00ff00ff00\n"
	             "movi	v21.2d, #0xff00ff00ff00ff00\n"
	             "movi	v22.2d, #0xff00ff00ff00ff00\n"
	             "movi	v23.2d, #0xff00ff00ff00ff00\n"
	             "movi	v24.2d, #0xff00ff00ff00ff00\n"
	             "movi	v25.2d, #0xff00ff00ff00ff00\n"
	             "movi	v26.2d, #0xff00ff00ff00ff00\n"
	             "movi	v27.2d, #0xff00ff00ff00ff00\n"
	             "movi	v28.2d, #0xff00ff00ff00ff00\n"
	             "movi	v29.2d, #0xff00ff00ff00ff00\n"
	             "movi	v30.2d, #0xff00ff00ff00ff00\n"
	             "movi	v31.2d, #0xff00ff00ff00ff00\n"
	             "msr fpcr, xzr\n"
	             ::: "memory");
}

long neon_borrow_syscall(unsigned long, unsigned long, unsigned long, unsigned long, unsigned long,
                         unsigned long)
{
	kernel_neon_begin();
	unsigned int cpu = smp_processor_id();
	observed.stale_marked = test_tsk_thread_flag(current, TIF_FPSTATE_STALE);
	observed.owner_cleared = per_cpu(arm64_fpsimd_last_owner, cpu) == nullptr;
	observed.busy = per_cpu(kernel_neon_busy, cpu);
	observed.may_use_inside = may_use_simd();
	clobber_fpsimd();
	kernel_neon_end();
	observed.busy_after = per_cpu(kernel_neon_busy, cpu);
	return 0;
}

// The same clobber without the bracket: the task's values are lost.
long neon_unbracketed_syscall(unsigned long, unsigned long, unsigned long, unsigned long, unsigned long,
                              unsigned long)
{
	clobber_fpsimd();
	return 0;
}

void kernel_neon_keeps_user_state(struct ktest *t)
{
	KT_EXPECT(t, setup_el0(fp_borrow_prog_start, USER_PROGRAM_LEN(fp_borrow_prog)));
	syscall_fn_t old_exit = syscall_slot_swap(USER_EXIT_NR, fp_el0_exit);
	syscall_fn_t old_slot = syscall_slot_swap(kBorrowedSlot, neon_borrow_syscall);

	observed = {};
	KT_EXPECT(t, run_el0_threads(1, &init_mm));
	KT_EXPECT_EQ(t, slots[0].result, 0);
	KT_EXPECT(t, observed.stale_marked);
	KT_EXPECT(t, observed.owner_cleared);
	KT_EXPECT(t, observed.busy);
	KT_EXPECT(t, !observed.may_use_inside);
	KT_EXPECT(t, !observed.busy_after);

	syscall_slot_swap(kBorrowedSlot, neon_unbracketed_syscall);
	KT_EXPECT(t, run_el0_threads(1, &init_mm));
	KT_EXPECT_EQ(t, slots[0].result, 1);

	syscall_slot_swap(kBorrowedSlot, old_slot);
	syscall_slot_swap(USER_EXIT_NR, old_exit);
	user_mode_unmap();
}

// A UEFI call where kernel-mode NEON may not be used (interrupts masked)
// keeps the live registers in the per-CPU spare; elsewhere it is
// kernel-mode NEON.
inline void set_v7(u64 lo, u64 hi)
{
	asm volatile(".arch_extension simd\nfmov d7, %0\nmov v7.d[1], %1" ::"r"(lo), "r"(hi) : "memory");
}

inline void get_v7(u64 *lo, u64 *hi)
{
	asm volatile(".arch_extension simd\nfmov %0, d7\nmov %1, v7.d[1]" : "=r"(*lo), "=r"(*hi)::"memory");
}

void efi_call_keeps_registers(struct ktest *t)
{
	u64 lo, hi;
	unsigned long flags = arch_local_irq_save();
	set_v7(0x0123456789abcdefULL, 0xfedcba9876543210ULL);
	arm64_efi_fpsimd_begin();
	KT_EXPECT(t, !__this_cpu_read(kernel_neon_busy));
	asm volatile(".arch_extension simd\nmovi v7.2d, #0" ::: "memory");
	arm64_efi_fpsimd_end();
	get_v7(&lo, &hi);
	arch_local_irq_restore(flags);
	KT_EXPECT_EQ(t, lo, 0x0123456789abcdefULL);
	KT_EXPECT_EQ(t, hi, 0xfedcba9876543210ULL);

	arm64_efi_fpsimd_begin();
	KT_EXPECT(t, __this_cpu_read(kernel_neon_busy));
	arm64_efi_fpsimd_end();
	KT_EXPECT(t, !__this_cpu_read(kernel_neon_busy));
}

// Kernel-mode NEON is refused with interrupts masked.
void neon_allowed_contexts(struct ktest *t)
{
	KT_EXPECT(t, may_use_simd());
	unsigned long flags = arch_local_irq_save();
	KT_EXPECT(t, !may_use_simd());
	arch_local_irq_restore(flags);
}

// --- the last-owner bookkeeping --------------------------------------------------------

struct owner_state {
	struct completion go_other, back;
	bool other_loads;
	bool stale_after;
};

int owner_task_fn(void *arg)
{
	auto *st = static_cast<owner_state *>(arg);
	arm64_fpsimd_restore_current_state();
	complete(&st->go_other);
	wait_for_completion(&st->back);
	st->stale_after = test_tsk_thread_flag(current, TIF_FPSTATE_STALE);
	return 0;
}

int other_task_fn(void *arg)
{
	auto *st = static_cast<owner_state *>(arg);
	wait_for_completion(&st->go_other);
	if (st->other_loads)
		arm64_fpsimd_restore_current_state();
	complete(&st->back);
	return 0;
}

// A user task that comes back to a CPU nobody else loaded registers on in
// between needs no reload; after another user task loaded its own, it does.
void reload_only_when_overwritten(struct ktest *t)
{
	for (int other_loads = 0; other_loads < 2; other_loads++) {
		owner_state st = {};
		struct ktest_thread th[2];

		init_completion(&st.go_other);
		init_completion(&st.back);
		st.other_loads = other_loads;
		KT_EXPECT(t, ktest_thread_create(&th[0], "fpowner", owner_task_fn, &st, &init_mm));
		KT_EXPECT(t, ktest_thread_create(&th[1], "fpother", other_task_fn, &st,
		                                 other_loads ? &init_mm : nullptr));
		ktest_thread_start(&th[0]);
		ktest_thread_start(&th[1]);
		KT_EXPECT(t, ktest_threads_wait(th, 2));
		KT_EXPECT_EQ(t, st.stale_after, other_loads);
		ktest_thread_free(&th[0]);
		ktest_thread_free(&th[1]);
	}
}

} // namespace

KTEST_SUITE(fpsimd_switch, "fpsimd.switch", KTEST_CASE(registers_survive_switches),
            KTEST_CASE(reload_only_when_overwritten));
KTEST_SUITE(fpsimd_neon, "fpsimd.neon", KTEST_CASE(kernel_neon_keeps_user_state),
            KTEST_CASE(neon_allowed_contexts), KTEST_CASE(efi_call_keeps_registers));
