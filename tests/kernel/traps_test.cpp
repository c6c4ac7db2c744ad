// Synchronous exceptions taken at EL1: exception-table fixups of faulting
// accesses, the BRK and single-step hook lists, the debug-monitor enable
// counts, the abort and debug dispatch reports, and (in the "fatal.*"
// suites, each run by a boot test of its own) the paths that end in an oops
// or a panic.
#include "ktest.h"
#include "log_capture.h"
#include <zorva/bug.h>
#include <zorva/errno.h>
#include <zorva/sched.h>
#include <zorva/signal.h>
#include <zorva/taint.h>
#include <zorva/panic.h>
#include <zorva/extable.h>
#include <zorva/sprintf.h>
#include <asm/ptrace.h>
#include <asm/esr.h>
#include <asm/traps.h>
#include <asm/debug-monitors.h>
#include <asm/nofault.h>
#include <asm/word-at-a-time.h>
#include <asm/thread_info.h>
#include <asm/irqflags.h>
#include <zorva/irqflags.h>
#include <asm/sysreg.h>
#include <zorva/init.h>


namespace {

// An unmapped kernel address (below the kernel image, above the user range)
// and an unmapped user address.
constexpr unsigned long kUnmappedKernel = 0xffff7ffffff00000UL;
constexpr unsigned long kUnmappedUser = 0x1000UL;

// An exclusive load: faults on a misaligned address even where ordinary
// loads may be unaligned. Resumes at its fixup with -EFAULT.
int exclusive_load(unsigned long addr, u64 *val)
{
	int err = 0;
	u64 v;
	__asm__ __volatile__("1:	ldxr	%x[v], [%x[a]]\n"
	                     "2:\n"
	                     "	.pushsection .fixup, \"ax\"\n"
	                     "3:	mov	%w[e], %w[ef]\n"
	                     "	mov	%x[v], #0\n"
	                     "	b	2b\n"
	                     "	.popsection\n" _ASM_EXTABLE(1b, 3b)
	                     : [e] "+r"(err), [v] "=&r"(v)
	                     : [a] "r"(addr), [ef] "r"(-EFAULT));
	*val = v;
	return err;
}

alignas(16) u64 aligned_words[2] = {0x1122334455667788ULL, 0x99aabbccddeeff00ULL};

} // namespace

// A faulting access with an exception-table entry resumes at its fixup,
// whatever the kind of fault, and the kernel goes on untainted.
static void fixups_resume_at_fixup(struct ktest *t)
{
	const struct {
		unsigned long addr;
		bool exclusive;
		int err;
	} cases[] = {
		{(unsigned long)&aligned_words[0], false, 0},
		{kUnmappedKernel, false, -EFAULT},         // translation fault, kernel range
		{kUnmappedUser, false, -EFAULT},           // translation fault, user range
		{0x8, false, -EFAULT},                     // near null
		{(unsigned long)_end + 0x100, false, -EFAULT},  // just past the image
		{(unsigned long)&aligned_words[0], true, 0},
		{(unsigned long)&aligned_words[0] + 4, true, -EFAULT},  // alignment fault
	};
	bool tainted = test_taint(TAINT_DIE);

	ktest_log::start();
	for (const auto &c : cases) {
		u64 val = 0xdead;
		int err = c.exclusive ? exclusive_load(c.addr, &val) : arm64_read_u64_nofault(c.addr, &val);
		KT_EXPECT_EQ(t, err, c.err);
		KT_EXPECT_EQ(t, val, c.err ? 0 : aligned_words[0]);
	}
	ktest_log::stop();
	KT_EXPECT(t, !ktest_log::contains("Internal error"));
	KT_EXPECT(t, !ktest_log::contains("Unable to handle"));
	KT_EXPECT_EQ(t, test_taint(TAINT_DIE), tainted);
}

// A word-at-a-time load that runs past the end of the mapped image reads
// the bytes beyond it as zero.
static void zeropad_load_at_mapping_end(struct ktest *t)
{
	const u8 *end = (const u8 *)_end;
	unsigned long expect = end[-3] | (end[-2] << 8) | ((unsigned long)end[-1] << 16);

	KT_EXPECT_EQ(t, load_unaligned_zeropad(end - 3), expect);
	KT_EXPECT_EQ(t, load_unaligned_zeropad(&aligned_words[0]), aligned_words[0]);
	u64 straddle = (aligned_words[0] >> 32) | (aligned_words[1] << 32);
	KT_EXPECT_EQ(t, load_unaligned_zeropad((const u8 *)&aligned_words[0] + 4), straddle);
}

// --- BRK hooks -------------------------------------------------------------------

namespace {

struct hook_record {
	int calls;
	u64 pc;
	unsigned int esr;
	bool user;
};
hook_record hook_a, hook_b;

int record_and_skip(hook_record *r, struct pt_regs *regs, unsigned int esr)
{
	r->calls++;
	r->pc = regs->pc;
	r->esr = esr;
	r->user = user_mode(regs);
	regs->pc += 4;
	return DBG_HOOK_HANDLED;
}
int hook_a_fn(struct pt_regs *regs, unsigned int esr) { return record_and_skip(&hook_a, regs, esr); }
int hook_b_fn(struct pt_regs *regs, unsigned int esr) { return record_and_skip(&hook_b, regs, esr); }

} // namespace

// A kernel BRK goes to the hook whose ESR matches; of two matching hooks
// the earliest registered one is called; the trapping code continues after
// the BRK when the hook steps over it.
static void brk_hooks_claim_kernel_brk(struct ktest *t)
{
	struct break_hook a = {.node = {}, .esr_mask = 0xffffffff,
	                       .esr_val = (u32)ESR_ELx_VAL_BRK64(0x123), .fn = hook_a_fn};
	struct break_hook b = {.node = {}, .esr_mask = 0xffff0000,
	                       .esr_val = 0xf2000000, .fn = hook_b_fn};
	u64 pc;
	int after = 0;

	hook_a = hook_b = {};
	dbgmon_break_hook_add(&a);
	dbgmon_break_hook_add(&b);
	__asm__ __volatile__("adr %0, 1f\n"
	                     "1:	brk #0x123\n"
	                     "	mov %w1, #1\n"
	                     : "=&r"(pc), "=r"(after)::"memory");
	KT_EXPECT_EQ(t, hook_a.calls, 1);
	KT_EXPECT_EQ(t, hook_b.calls, 0);
	KT_EXPECT_EQ(t, hook_a.pc, pc);
	KT_EXPECT_EQ(t, hook_a.esr, 0xf2000123);
	KT_EXPECT(t, !hook_a.user);
	KT_EXPECT_EQ(t, after, 1);

	// Only the wider hook matches another immediate.
	__asm__ __volatile__("brk #0x124" ::: "memory");
	KT_EXPECT_EQ(t, hook_a.calls, 1);
	KT_EXPECT_EQ(t, hook_b.calls, 1);
	KT_EXPECT_EQ(t, hook_b.esr, 0xf2000124);

	dbgmon_break_hook_remove(&b);
	dbgmon_break_hook_remove(&a);
	KT_EXPECT(t, a.node.prev == LIST_POISON2);
}

// --- software step -------------------------------------------------------------

namespace {

struct step_state {
	int brk_calls;
	int step_calls;
	int decline_first;  // step exceptions to leave to the default handling
	u64 step_pc[4];
};
step_state step;

// BRK #0x125: step the instructions after it.
int step_brk_fn(struct pt_regs *regs, unsigned int esr)
{
	step.brk_calls++;
	regs->pc += 4;
	dbgmon_kernel_step_on(regs);
	return DBG_HOOK_HANDLED;
}

int step_hook_fn(struct pt_regs *regs, unsigned int esr)
{
	if (step.step_calls < 4)
		step.step_pc[step.step_calls] = regs->pc;
	step.step_calls++;
	if (step.decline_first > 0) {
		step.decline_first--;
		return DBG_HOOK_ERROR;
	}
	dbgmon_kernel_step_off();
	regs->pstate &= ~PSR_SS_BIT;
	return DBG_HOOK_HANDLED;
}

// Runs BRK #0x125 and three NOPs with debug exceptions unmasked and
// interrupts masked (a timer interrupt would take the step); returns the
// address of the first NOP.
u64 run_stepped_code(void)
{
	u64 first;
	unsigned long flags;
	local_irq_save(flags);
	__asm__ __volatile__("msr daifset, #2\n"
	                     "	msr daifclr, #8\n"
	                     "	adr %0, 1f\n"
	                     "	brk #0x125\n"
	                     "1:	nop\n"
	                     "	nop\n"
	                     "	nop\n"
	                     : "=&r"(first)::"memory");
	local_irq_restore(flags);
	return first;
}

} // namespace

// Kernel single step: after the BRK handler arms it, the next instruction
// runs and then the step exception reaches the step hook. A step nobody
// claims warns and stays armed, so the next instruction steps too.
static void kernel_single_step(struct ktest *t)
{
	struct break_hook brk = {.node = {}, .esr_mask = 0xffffffff,
	                         .esr_val = (u32)ESR_ELx_VAL_BRK64(0x125), .fn = step_brk_fn};
	struct step_hook hook = {.node = {}, .fn = step_hook_fn};

	dbgmon_break_hook_add(&brk);
	dbgmon_step_hook_add(&hook);

	step = {};
	u64 first = run_stepped_code();
	KT_EXPECT_EQ(t, step.brk_calls, 1);
	KT_EXPECT_EQ(t, step.step_calls, 1);
	KT_EXPECT_EQ(t, step.step_pc[0], first + 4);

	step = {};
	step.decline_first = 1;
	ktest_log::start();
	first = run_stepped_code();
	ktest_log::stop();
	KT_EXPECT_EQ(t, step.step_calls, 2);
	KT_EXPECT_EQ(t, step.step_pc[0], first + 4);
	KT_EXPECT_EQ(t, step.step_pc[1], first + 8);
	KT_EXPECT_EQ(t, ktest_log::count("Unexpected kernel single-step exception at EL1\n"), 1);
	KT_EXPECT_EQ(t, dbgmon_mdscr_get() & DBG_MDSCR_SS, 0);

	dbgmon_step_hook_remove(&hook);
	dbgmon_break_hook_remove(&brk);
}

// User single step: the task's flag and the step bit of its user frame.
static void user_single_step_state(struct ktest *t)
{
	alignas(16) static u8 stack[THREAD_SIZE];
	static struct task_struct task;
	task = {};
	task.stack = stack;
	struct pt_regs *regs = task_pt_regs(&task);
	regs->pstate = PSR_MODE_EL0t;

	arm64_task_set_single_step(&task);
	KT_EXPECT(t, test_tsk_thread_flag(&task, TIF_SINGLESTEP));
	KT_EXPECT(t, regs->pstate & PSR_SS_BIT);
	dbgmon_user_step_skip(&task);       // the next return runs one instruction first
	KT_EXPECT(t, !(regs->pstate & PSR_SS_BIT));
	dbgmon_user_step_rewind(&task);
	KT_EXPECT(t, regs->pstate & PSR_SS_BIT);
	// Setting it again leaves a cleared step bit alone (the flag was set).
	regs->pstate &= ~PSR_SS_BIT;
	arm64_task_set_single_step(&task);
	KT_EXPECT(t, !(regs->pstate & PSR_SS_BIT));
	arm64_task_clear_single_step(&task);
	KT_EXPECT(t, !test_tsk_thread_flag(&task, TIF_SINGLESTEP));
	dbgmon_user_step_rewind(&task);     // not stepping: no change
	KT_EXPECT(t, !(regs->pstate & PSR_SS_BIT));
}

// MDE and KDE stay set while any user of them remains; with debug_enabled
// off, enabling leaves MDSCR_EL1 alone.
static void debug_monitor_enable_counts(struct ktest *t)
{
	u32 saved = dbgmon_mdscr_get();

	preempt_disable();
	dbgmon_mdscr_set(saved & ~(DBG_MDSCR_MDE | DBG_MDSCR_KDE));
	dbgmon_enable(DBG_ACTIVE_EL1);
	dbgmon_enable(DBG_ACTIVE_EL1);
	KT_EXPECT_EQ(t, dbgmon_mdscr_get() & (DBG_MDSCR_MDE | DBG_MDSCR_KDE),
	             DBG_MDSCR_MDE | DBG_MDSCR_KDE);
	dbgmon_disable(DBG_ACTIVE_EL1);
	KT_EXPECT_EQ(t, dbgmon_mdscr_get() & (DBG_MDSCR_MDE | DBG_MDSCR_KDE),
	             DBG_MDSCR_MDE | DBG_MDSCR_KDE);
	dbgmon_disable(DBG_ACTIVE_EL1);
	KT_EXPECT_EQ(t, dbgmon_mdscr_get() & (DBG_MDSCR_MDE | DBG_MDSCR_KDE), 0);

	// EL0 users need MDE only.
	dbgmon_enable(DBG_ACTIVE_EL0);
	KT_EXPECT_EQ(t, dbgmon_mdscr_get() & (DBG_MDSCR_MDE | DBG_MDSCR_KDE), DBG_MDSCR_MDE);
	dbgmon_disable(DBG_ACTIVE_EL0);

	debug_enabled = false;
	u32 before = dbgmon_mdscr_get();
	dbgmon_enable(DBG_ACTIVE_EL1);
	KT_EXPECT_EQ(t, dbgmon_mdscr_get(), before);
	dbgmon_disable(DBG_ACTIVE_EL1);
	debug_enabled = true;

	dbgmon_mdscr_set(saved);
	preempt_enable();
}

// --- abort and debug dispatch reports ----------------------------------------------

// Fault-status codes without a handler report the row's name and the
// decoded syndrome, then raise the row's signal: for a user frame the task's
// fault record is written (no oops).
static void unhandled_fault_reports(struct ktest *t)
{
	const struct {
		unsigned int fsc;
		const char *line;
	} cases[] = {
		{48, "Unhandled fault: TLB conflict abort (0x92000030) at 0x0000000000001234\n"},
		{17, "Unhandled fault: unknown 17 (0x92000011) at 0x0000000000001234\n"},
		{0, "Unhandled fault: ttbr address size fault (0x92000000) at 0x0000000000001234\n"},
	};
	struct pt_regs regs = {};
	regs.pstate = PSR_MODE_EL0t;

	for (const auto &c : cases) {
		unsigned int esr = (unsigned int)((ESR_ELx_EC_DABT_LOW << ESR_ELx_EC_SHIFT) | ESR_ELx_IL | c.fsc);
		current->thread.fault_code = 0;
		current->thread.fault_address = 1;
		ktest_log::start();
		arm64_mem_abort(0x1234, esr, &regs);
		ktest_log::stop();
		KT_EXPECT(t, ktest_log::contains(c.line));
		KT_EXPECT(t, ktest_log::in_order(c.line, "Mem abort info:\n"));
		KT_EXPECT(t, ktest_log::contains("  Exception class = DABT (lower EL), IL = 32 bits\n"));
		KT_EXPECT(t, ktest_log::contains("  ISV = 0, ISS = 0x"));
		KT_EXPECT_EQ(t, current->thread.fault_code, esr);
		KT_EXPECT_EQ(t, current->thread.fault_address, 0);
	}
	current->thread.fault_code = 0;
}

// The decode of a data abort with a valid instruction syndrome.
static void abort_decode_fields(struct ktest *t)
{
	// ISV, SAS = 3 (8 bytes), SSE, SRT = 5, SF, WnR; fault status 7.
	unsigned int esr = (unsigned int)((ESR_ELx_EC_DABT_CUR << ESR_ELx_EC_SHIFT) | ESR_ELx_IL |
	                                  ESR_ELx_ISV | (3u << 22) | ESR_ELx_SSE | (5u << 16) |
	                                  ESR_ELx_SF | ESR_ELx_WNR | 7);
	ktest_log::start();
	arm64_abort_decode(esr);
	ktest_log::stop();
	const char *lines[] = {
		"Mem abort info:\n",
		"  Exception class = DABT (current EL), IL = 32 bits\n",
		"  SET = 0, FnV = 0\n",
		"  EA = 0, S1PTW = 0\n",
		"Data abort info:\n",
		"  Access size = 8 byte(s)\n",
		"  SSE = 1, SRT = 5\n",
		"  SF = 1, AR = 0\n",
		"  CM = 0, WnR = 1\n",
	};
	for (size_t i = 0; i < ARRAY_SIZE(lines); i++) {
		KT_EXPECT(t, ktest_log::contains(lines[i]));
		if (i)
			KT_EXPECT(t, ktest_log::in_order(lines[i - 1], lines[i]));
	}
}

// A debug exception whose row has no handler (hardware breakpoint) is
// reported and, for a user frame, becomes the row's signal.
static void unhandled_debug_exception_report(struct ktest *t)
{
	struct pt_regs regs = {};
	regs.pstate = PSR_MODE_EL0t;
	unsigned int esr = (unsigned int)((ESR_ELx_EC_BREAKPT_LOW << ESR_ELx_EC_SHIFT) | ESR_ELx_IL);

	// As the exception entry leaves it: interrupts masked.
	unsigned long flags;
	local_irq_save(flags);
	ktest_log::start();
	int handled = arm64_debug_exception(0x4000, esr, &regs);
	ktest_log::stop();
	local_irq_restore(flags);
	KT_EXPECT_EQ(t, handled, 0);
	KT_EXPECT(t, ktest_log::contains(
		"Unhandled debug exception: hardware breakpoint (0xc2000000) at 0x0000000000004000\n"));
}

// The instruction dump: four words before the PC and the PC's word in
// parentheses; an unreadable word gives "bad PC value".
extern "C" noinline __used u32 traps_test_code_words(u32 x) { return x * 7 + 3; }

static void instruction_and_stack_dumps(struct ktest *t)
{
	struct pt_regs regs = {};
	const u32 *code = (const u32 *)traps_test_code_words;
	char line[80];

	regs.pstate = PSR_MODE_EL1h;
	regs.pc = (u64)&code[4];
	snprintf(line, sizeof(line), "Code: %08x %08x %08x %08x (%08x) \n", code[0], code[1], code[2],
	         code[3], code[4]);
	ktest_log::start();
	arm64_dump_instr("", &regs);
	ktest_log::stop();
	KT_EXPECT(t, ktest_log::contains(line));

	regs.pc = kUnmappedKernel + 8;
	ktest_log::start();
	arm64_dump_instr("", &regs);
	ktest_log::stop();
	KT_EXPECT(t, ktest_log::contains("Code: bad PC value\n"));

	// A user frame may not show kernel words.
	regs.pstate = PSR_MODE_EL0t;
	regs.pc = (u64)&code[4];
	ktest_log::start();
	arm64_dump_instr("", &regs);
	ktest_log::stop();
	KT_EXPECT(t, ktest_log::contains("Code: bad PC value\n"));

	// 32 bytes a line; words past the end of the image read as unknown.
	unsigned long bottom = (unsigned long)_end - 16;
	char head[80];
	snprintf(head, sizeof(head), "Exception stack(0x%016lx to 0x%016lx)\n", bottom, bottom + 32);
	ktest_log::start();
	arm64_dump_mem("", "Exception stack", bottom, bottom + 32);
	ktest_log::stop();
	u64 w0 = ((u64 *)bottom)[0], w1 = ((u64 *)bottom)[1];
	snprintf(line, sizeof(line), "%04lx:                                   %016llx %016llx\n",
	         (bottom & ~31UL) & 0xffff, w0, w1);
	KT_EXPECT(t, ktest_log::contains(head));
	KT_EXPECT(t, ktest_log::contains(line));
	snprintf(line, sizeof(line), "%04lx: ???????????????? ????????????????\n",
	         ((bottom & ~31UL) + 32) & 0xffff);
	KT_EXPECT(t, ktest_log::contains(line));
}

static int traps_setup(void)
{
	// Before the arch initcalls run: the BRK and step rows, and the OS lock
	// of this CPU.
	arm64_debug_traps_setup();
	return dbgmon_cpu_starting(0);
}

static const struct ktest_case traps_cases[] = {
	KTEST_CASE(fixups_resume_at_fixup),
	KTEST_CASE(zeropad_load_at_mapping_end),
	KTEST_CASE(brk_hooks_claim_kernel_brk),
	KTEST_CASE(kernel_single_step),
	KTEST_CASE(user_single_step_state),
	KTEST_CASE(debug_monitor_enable_counts),
	KTEST_CASE(unhandled_fault_reports),
	KTEST_CASE(abort_decode_fields),
	KTEST_CASE(unhandled_debug_exception_report),
	KTEST_CASE(instruction_and_stack_dumps),
};
static const struct ktest_suite traps_suite __used __section(".ktest.suites") __aligned(8) = {
	"traps", traps_cases, ARRAY_SIZE(traps_cases), traps_setup};

// --- fatal paths -------------------------------------------------------------------
//
// Each suite provokes one fatal exception; tests/boot checks what the boot
// prints (the suite itself only reports a failure if the kernel survives).

static void fatal_survived(struct ktest *t) { ktest_fail(t, __FILE__, __LINE__, "kernel survived"); }

static void fatal_bug(struct ktest *t)
{
	BUG_ON(t != nullptr);
}

static void fatal_null_read(struct ktest *t)
{
	volatile u64 *p = (volatile u64 *)0x8;
	(void)*p;
	fatal_survived(t);
}

static void fatal_paging_request(struct ktest *t)
{
	volatile u64 *p = (volatile u64 *)kUnmappedKernel;
	(void)*p;
	fatal_survived(t);
}

static void fatal_undefined_instruction(struct ktest *t)
{
	__asm__ __volatile__("udf #0" ::: "memory");
	fatal_survived(t);
}

static void fatal_pc_alignment(struct ktest *t)
{
	void (*fn)(void) = (void (*)(void))((unsigned long)&fatal_survived + 2);
	fn();
	fatal_survived(t);
}

static void fatal_bad_mode(struct ktest *t)
{
	__asm__ __volatile__("svc #0" ::: "memory");
	fatal_survived(t);
}

static void fatal_unknown_brk(struct ktest *t)
{
	traps_setup();
	__asm__ __volatile__("brk #0x7ff" ::: "memory");
	fatal_survived(t);
}

// An exception taken with the stack pointer 256 bytes above the stack's
// base: the frame the vector reserves would cross it.
static void fatal_stack_overflow(struct ktest *t)
{
	unsigned long low = (unsigned long)current->stack + 256;
	__asm__ __volatile__("mov x9, sp\n"
	                     "	mov sp, %0\n"
	                     "	brk #0x800\n"
	                     "	mov sp, x9\n" ::"r"(low)
	                     : "x9", "memory");
	fatal_survived(t);
}

static void fatal_serror(struct ktest *t)
{
	struct pt_regs regs = {};
	regs.pstate = PSR_MODE_EL1h;
	// Implementation-defined syndrome: always fatal.
	arm64_serror(&regs, (unsigned int)((ESR_ELx_EC_SERROR << ESR_ELx_EC_SHIFT) | ESR_ELx_IL | ESR_ELx_IDS));
	fatal_survived(t);
}

KTEST_SUITE_ENDING(fatal_bug, "fatal.bug", KTEST_ENDS_IN_PANIC, KTEST_CASE(fatal_bug));
KTEST_SUITE_ENDING(fatal_null_read, "fatal.null_read", KTEST_ENDS_IN_PANIC, KTEST_CASE(fatal_null_read));
KTEST_SUITE_ENDING(fatal_paging_request, "fatal.paging_request", KTEST_ENDS_IN_PANIC, KTEST_CASE(fatal_paging_request));
KTEST_SUITE_ENDING(fatal_undef, "fatal.undefined_instruction", KTEST_ENDS_IN_PANIC, KTEST_CASE(fatal_undefined_instruction));
KTEST_SUITE_ENDING(fatal_pc_alignment, "fatal.pc_alignment", KTEST_ENDS_IN_PANIC, KTEST_CASE(fatal_pc_alignment));
KTEST_SUITE_ENDING(fatal_bad_mode, "fatal.bad_mode", KTEST_ENDS_IN_PANIC, KTEST_CASE(fatal_bad_mode));
KTEST_SUITE_ENDING(fatal_unknown_brk, "fatal.unknown_brk", KTEST_ENDS_IN_PANIC, KTEST_CASE(fatal_unknown_brk));
KTEST_SUITE_ENDING(fatal_stack_overflow, "fatal.stack_overflow", KTEST_ENDS_IN_PANIC, KTEST_CASE(fatal_stack_overflow));
KTEST_SUITE_ENDING(fatal_serror, "fatal.serror", KTEST_ENDS_IN_PANIC, KTEST_CASE(fatal_serror));
