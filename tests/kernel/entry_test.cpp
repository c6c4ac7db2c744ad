// The exception entry: system calls from EL0 (the saved frame, dispatch
// through the table, numbers beyond it, the traced path, the work loop),
// EL0 debug and undefined-instruction exceptions reaching their hooks, the
// IRQ entry with its stack switch, and the context-switch register exchange
// with a new task's first run.
#include "ktest.h"
#include "log_capture.h"
#include "user_mode.h"
#include "../../kernel/sched/sched.h"
#include <zorva/sched.h>
#include <zorva/stacktrace.h>
#include <zorva/errno.h>
#include <asm/ptrace.h>
#include <asm/esr.h>
#include <asm/traps.h>
#include <asm/thread_info.h>
#include <asm/debug-monitors.h>
#include <asm/stacktrace.h>
#include <asm/exception.h>
#include <asm/irqflags.h>
#include <zorva/irqflags.h>

// --- programs -------------------------------------------------------------------

USER_PROGRAM(prog_syscalls);
USER_PROGRAM(prog_work);
USER_PROGRAM(prog_hooks);
USER_PROGRAM(prog_faults);
extern "C" const u32 prog_syscalls_svc[], prog_hooks_brk[], prog_hooks_udf[];

// Calls slot 63 with x0-x7 = 0x10-0x17 (and known values in every other
// register), slot 64 with 1, 2, 4, 8, 16, 32, then 292 and -1. Exits with
// the four results, the OR of the differences of the registers that had to
// survive the first call, and its SP.
asm(R"(
	.section .rodata
	.p2align 2
	.globl	prog_syscalls_start, prog_syscalls_end, prog_syscalls_svc
prog_syscalls_start:
	mov	x0, #0x10
	mov	x1, #0x11
	mov	x2, #0x12
	mov	x3, #0x13
	mov	x4, #0x14
	mov	x5, #0x15
	mov	x6, #0x16
	mov	x7, #0x17
	mov	x9, #0x109
	mov	x10, #0x10a
	mov	x11, #0x10b
	mov	x12, #0x10c
	mov	x13, #0x10d
	mov	x14, #0x10e
	mov	x15, #0x10f
	mov	x16, #0x110
	mov	x17, #0x111
	mov	x18, #0x112
	mov	x29, #0x11d
	mov	x30, #0x11e
	mov	x8, #63
prog_syscalls_svc:
	svc	#0
	mov	x19, x0
	mov	x24, xzr
	.irp	r, 1, 2, 3, 4, 5, 6, 7
	sub	x25, x\r, #(0x10 + \r)
	orr	x24, x24, x25
	.endr
	.irp	r, 9, 10, 11, 12, 13, 14, 15, 16, 17, 18, 29, 30
	sub	x25, x\r, #(0x100 + \r)
	orr	x24, x24, x25
	.endr
	sub	x25, x8, #63
	orr	x24, x24, x25
	mov	x0, #1
	mov	x1, #2
	mov	x2, #4
	mov	x3, #8
	mov	x4, #16
	mov	x5, #32
	mov	x8, #64
	svc	#0
	mov	x20, x0
	mov	x0, #0x66
	mov	x8, #292
	svc	#0
	mov	x21, x0
	mov	x0, #0x77
	mov	x8, #-1
	svc	#0
	mov	x22, x0
	mov	x0, x19
	mov	x1, x20
	mov	x2, x21
	mov	x3, x22
	mov	x4, x24
	mov	x5, sp
	mov	x8, #93
	svc	#0
	b	.
prog_syscalls_end:

// Slot 65 (which asks for return work), then slot 64; exits with its result.
	.p2align 2
	.globl	prog_work_start, prog_work_end
prog_work_start:
	mov	x8, #65
	svc	#0
	mov	x0, #3
	mov	x1, #4
	mov	x2, xzr
	mov	x3, xzr
	mov	x4, xzr
	mov	x5, xzr
	mov	x8, #64
	svc	#0
	mov	x8, #93
	svc	#0
	b	.
prog_work_end:

// A BRK and an undefined instruction, each stepped over by a hook.
	.p2align 2
	.globl	prog_hooks_start, prog_hooks_end, prog_hooks_brk, prog_hooks_udf
prog_hooks_start:
	mov	x0, xzr
prog_hooks_brk:
	brk	#0x456
	add	x0, x0, #1
prog_hooks_udf:
	udf	#0x77
	add	x0, x0, #2
	mov	x8, #93
	svc	#0
	b	.
prog_hooks_end:

// Two loads that fault: a tagged user address (top byte 0x2a) and a kernel
// address (bit 55 set); the test's fault handler steps over each.
	.p2align 2
	.globl	prog_faults_start, prog_faults_end
prog_faults_start:
	mov	x1, #0x1000
	movk	x1, #0x2a00, lsl #48
	ldr	x2, [x1]
	movz	x3, #0xffff, lsl #48
	movk	x3, #0x7fff, lsl #32
	movk	x3, #0xfff0, lsl #16
	ldr	x4, [x3]
	mov	x8, #93
	svc	#0
	b	.
prog_faults_end:

	.text
	.p2align 2
// Slot 63: hands the frame (SP at the call) and x29 to the recorder.
	.globl	entry_test_sys_record
entry_test_sys_record:
	mov	x6, sp
	mov	x7, x29
	b	entry_test_record_frame
)");

namespace {

struct {
	struct pt_regs frame;
	u64 frame_addr;
	u64 fp;
	int calls;
} recorded;

size_t offset_in(const u32 *label, const u32 *start) { return (const char *)label - (const char *)start; }

} // namespace

extern "C" {
long entry_test_sys_record(unsigned long, unsigned long, unsigned long, unsigned long,
                           unsigned long, unsigned long);

long entry_test_record_frame(unsigned long a0, unsigned long, unsigned long, unsigned long,
                             unsigned long, unsigned long, struct pt_regs *regs, u64 fp)
{
	recorded.frame = *regs;
	recorded.frame_addr = (u64)regs;
	recorded.fp = fp;
	recorded.calls++;
	return a0 + 0x1000;
}

long entry_test_sum(unsigned long a0, unsigned long a1, unsigned long a2, unsigned long a3,
                    unsigned long a4, unsigned long a5)
{
	return a0 + a1 + a2 + a3 + a4 + a5;
}

long entry_test_ask_work(unsigned long, unsigned long, unsigned long, unsigned long, unsigned long,
                         unsigned long)
{
	set_tsk_thread_flag(current, TIF_NOTIFY_RESUME);
	return 0;
}
}

namespace {

struct saved_slots {
	syscall_fn_t s63, s64, s65;
	saved_slots()
	{
		s63 = syscall_slot_swap(63, entry_test_sys_record);
		s64 = syscall_slot_swap(64, entry_test_sum);
		s65 = syscall_slot_swap(65, entry_test_ask_work);
	}
	~saved_slots()
	{
		syscall_slot_swap(63, s63);
		syscall_slot_swap(64, s64);
		syscall_slot_swap(65, s65);
	}
};

void check_syscall_program(struct ktest *t, bool traced)
{
	struct user_result res;
	saved_slots slots;

	recorded = {};
	ktest_log::start();
	KT_EXPECT(t, user_mode_run(prog_syscalls_start, USER_PROGRAM_LEN(prog_syscalls), &res));
	ktest_log::stop();
	// Numbers beyond the table are reported; a traced call of number -1 is
	// skipped before it gets there (the tracer saw number -1).
	KT_EXPECT(t, ktest_log::contains("swapper/0[0]: syscall 292\n"));
	KT_EXPECT_EQ(t, ktest_log::contains("swapper/0[0]: syscall -1\n"), !traced);
	KT_EXPECT_EQ(t, res.arg[0], 0x10 + 0x1000);    // slot 63
	KT_EXPECT_EQ(t, res.arg[1], 63);               // slot 64: the six arguments
	KT_EXPECT_EQ(t, (long)res.arg[2], -ENOSYS);    // 292
	KT_EXPECT_EQ(t, (long)res.arg[3], -ENOSYS);    // -1
	KT_EXPECT_EQ(t, res.arg[4], 0);                // every other register survived
	KT_EXPECT_EQ(t, res.arg[5], USER_STACK_TOP);
	KT_EXPECT_EQ(t, recorded.calls, 1);

	// The frame: 320 bytes right below the kernel SP the task left with,
	// holding the user context, with x29 at its zero frame record.
	const struct pt_regs &f = recorded.frame;
	KT_EXPECT_EQ(t, recorded.frame_addr, res.kernel_sp - S_FRAME_SIZE);
	KT_EXPECT_EQ(t, recorded.fp, recorded.frame_addr + S_STACKFRAME);
	for (int i = 0; i <= 7; i++)
		KT_EXPECT_EQ(t, f.regs[i], 0x10 + i);
	KT_EXPECT_EQ(t, f.regs[8], 63);
	for (int i = 9; i <= 18; i++)
		KT_EXPECT_EQ(t, f.regs[i], 0x100 + i);
	KT_EXPECT_EQ(t, f.regs[29], 0x11d);
	KT_EXPECT_EQ(t, f.regs[30], 0x11e);
	KT_EXPECT_EQ(t, f.sp, USER_STACK_TOP);
	KT_EXPECT_EQ(t, f.pc, user_code_addr(offset_in(prog_syscalls_svc, prog_syscalls_start)) + 4);
	KT_EXPECT_EQ(t, f.pstate & (PSR_MODE_MASK | PSR_MODE32_BIT | 0x3c0), PSR_MODE_EL0t);
	KT_EXPECT_EQ(t, f.entry_x0, 0x10);
	KT_EXPECT_EQ(t, f.syscall_nr, 63);
	KT_EXPECT_EQ(t, f.frame_record[0], 0);
	KT_EXPECT_EQ(t, f.frame_record[1], 0);
}

} // namespace

// System calls from EL0 through the untraced path.
static void syscalls_from_el0(struct ktest *t) { check_syscall_program(t, false); }

// The same calls through the traced path: the tracer hooks see each call,
// and a user call of number -1 still returns -ENOSYS.
static void syscalls_from_el0_traced(struct ktest *t)
{
	set_tsk_thread_flag(current, TIF_SYSCALL_TRACE);
	check_syscall_program(t, true);
	clear_tsk_thread_flag(current, TIF_SYSCALL_TRACE);
}

// Work asked for during a system call runs on the way back (the work loop
// clears the notify-resume flag) and the task returns to user mode.
static void return_work_loop(struct ktest *t)
{
	struct user_result res;
	saved_slots slots;

	clear_tsk_thread_flag(current, TIF_NOTIFY_RESUME);
	KT_EXPECT(t, user_mode_run(prog_work_start, USER_PROGRAM_LEN(prog_work), &res));
	KT_EXPECT_EQ(t, res.arg[0], 7);
	KT_EXPECT(t, !test_tsk_thread_flag(current, TIF_NOTIFY_RESUME));
}

// --- EL0 hooks -----------------------------------------------------------------------

namespace {

struct {
	int brk_calls, undef_calls;
	u64 brk_pc, undef_pc;
	bool brk_user;
	u32 undef_instr;
} el0_hooks;

int el0_brk_fn(struct pt_regs *regs, unsigned int esr)
{
	el0_hooks.brk_calls++;
	el0_hooks.brk_pc = regs->pc;
	el0_hooks.brk_user = user_mode(regs);
	regs->pc += 4;
	return DBG_HOOK_HANDLED;
}

int el0_undef_fn(struct pt_regs *regs, u32 instr)
{
	el0_hooks.undef_calls++;
	el0_hooks.undef_pc = regs->pc;
	el0_hooks.undef_instr = instr;
	regs->pc += 4;
	return 0;
}

} // namespace

// A BRK in user code reaches the break hook registered for its immediate; an
// undefined instruction in user code reaches the matching undefined-
// instruction hook; both step over and the program goes on.
static void el0_brk_and_undef_hooks(struct ktest *t)
{
	struct break_hook brk = {.node = {}, .esr_mask = 0xffffffff,
	                         .esr_val = (u32)ESR_ELx_VAL_BRK64(0x456), .fn = el0_brk_fn};
	struct undef_hook udf = {.node = {}, .instr_mask = 0xffffffff, .instr_val = 0x00000077,
	                         .pstate_mask = PSR_MODE_MASK | PSR_MODE32_BIT,
	                         .pstate_val = PSR_MODE_EL0t, .fn = el0_undef_fn};
	struct user_result res;

	el0_hooks = {};
	dbgmon_break_hook_add(&brk);
	undef_hook_add(&udf);
	KT_EXPECT(t, user_mode_run(prog_hooks_start, USER_PROGRAM_LEN(prog_hooks), &res));
	undef_hook_remove(&udf);
	dbgmon_break_hook_remove(&brk);

	KT_EXPECT_EQ(t, res.arg[0], 3);
	KT_EXPECT_EQ(t, el0_hooks.brk_calls, 1);
	KT_EXPECT(t, el0_hooks.brk_user);
	KT_EXPECT_EQ(t, el0_hooks.brk_pc, user_code_addr(offset_in(prog_hooks_brk, prog_hooks_start)));
	KT_EXPECT_EQ(t, el0_hooks.undef_calls, 1);
	KT_EXPECT_EQ(t, el0_hooks.undef_instr, 0x00000077);
	KT_EXPECT_EQ(t, el0_hooks.undef_pc, user_code_addr(offset_in(prog_hooks_udf, prog_hooks_start)));
}

// --- aborts and trapped instructions from EL0 --------------------------------------

namespace {

struct {
	u64 addr[4];
	unsigned int esr[4];
	int n;
} faults_seen;

int record_translation_fault(unsigned long addr, unsigned int esr, struct pt_regs *regs)
{
	if (faults_seen.n < 4) {
		faults_seen.addr[faults_seen.n] = addr;
		faults_seen.esr[faults_seen.n] = esr;
	}
	faults_seen.n++;
	regs->pc += 4;
	return 0;
}

} // namespace

// A data abort from EL0 reaches the abort dispatch with the address's top
// byte cleared, unless bit 55 says it is a kernel address (then all 64 bits
// are kept).
static void el0_abort_addresses(struct ktest *t)
{
	struct fault_info saved[4];
	struct user_result res;

	for (int i = 0; i < 4; i++) {
		saved[i] = arm64_fault_table[4 + i];
		arm64_fault_table[4 + i].fn = record_translation_fault;
	}
	faults_seen = {};
	KT_EXPECT(t, user_mode_run(prog_faults_start, USER_PROGRAM_LEN(prog_faults), &res));
	for (int i = 0; i < 4; i++)
		arm64_fault_table[4 + i] = saved[i];

	KT_EXPECT_EQ(t, faults_seen.n, 2);
	KT_EXPECT_EQ(t, faults_seen.addr[0], 0x1000);
	KT_EXPECT_EQ(t, faults_seen.addr[1], 0xffff7ffffff00000ULL);
	for (int i = 0; i < 2; i++)
		KT_EXPECT_EQ(t, ESR_ELx_EC(faults_seen.esr[i]), ESR_ELx_EC_DABT_LOW);
}

// Instructions trapped at EL0 by an erratum workaround are emulated: counter
// and frequency reads write the destination register (x31 discards),
// cache maintenance by address is performed on the user address; each moves
// the PC on. Anything else is an undefined instruction.
static void trapped_system_instructions(struct ktest *t)
{
	// ISS fields: op0 (20-21), op2 (17-19), op1 (14-16), CRn (10-13),
	// Rt (5-9), CRm (1-4), direction (0: 1 = read).
	auto sys = [](unsigned op0, unsigned op1, unsigned crn, unsigned crm, unsigned op2, unsigned rt,
	              bool read) {
		return (unsigned int)((ESR_ELx_EC_SYS64 << ESR_ELx_EC_SHIFT) | ESR_ELx_IL | (op0 << 20) |
		                      (op2 << 17) | (op1 << 14) | (crn << 10) | (rt << 5) | (crm << 1) |
		                      (read ? 1 : 0));
	};
	const struct {
		unsigned int esr;
		int reg;            // register that receives a value, -1 none
		bool advances;      // the PC moves on (emulated)
	} cases[] = {
		{sys(3, 3, 14, 0, 2, 5, true), 5, true},     // mrs x5, cntvct_el0
		{sys(3, 3, 14, 0, 0, 7, true), 7, true},     // mrs x7, cntfrq_el0
		{sys(3, 3, 14, 0, 2, 31, true), -1, true},   // mrs xzr, cntvct_el0
		{sys(1, 3, 7, 14, 1, 1, false), -1, true},   // dc civac, x1
		{sys(1, 3, 7, 11, 1, 1, false), -1, true},   // dc cvau, x1
		{sys(1, 3, 7, 5, 1, 1, false), -1, true},    // ic ivau, x1
		{sys(1, 3, 7, 4, 1, 1, false), -1, false},   // dc zva, x1: not emulated
		{sys(3, 3, 14, 2, 1, 2, true), -1, false},   // mrs x2, cntp_ctl_el0: not in the table
	};

	for (const auto &c : cases) {
		struct pt_regs regs = {};
		regs.pstate = PSR_MODE_EL0t;
		regs.pc = USER_CODE_VA;
		regs.regs[1] = USER_STACK_VA | (0x5aUL << 56);  // tagged user address
		for (int i = 2; i < 31; i++)
			regs.regs[i] = 0xabc0 + i;
		u64 before = read_sysreg(cntvct_el0);
		ktest_log::start();
		arm64_sys_instr_trap(c.esr, &regs);
		ktest_log::stop();
		u64 after = read_sysreg(cntvct_el0);

		KT_EXPECT_EQ(t, regs.pc, c.advances ? USER_CODE_VA + 4 : USER_CODE_VA);
		if (c.reg == 5)
			KT_EXPECT(t, regs.regs[5] >= before && regs.regs[5] <= after);
		if (c.reg == 7)
			KT_EXPECT_EQ(t, regs.regs[7], read_sysreg(cntfrq_el0));
		for (int i = 2; i < 31; i++)
			if (i != c.reg)
				KT_EXPECT_EQ(t, regs.regs[i], 0xabc0 + i);
		KT_EXPECT_EQ(t, ktest_log::contains("swapper/0[0]: undefined instruction: pc="),
		             !c.advances);
	}
}

// --- interrupts --------------------------------------------------------------------

// Enters the EL1 IRQ vector as the processor does when an interrupt arrives
// here: ELR = the next instruction, SPSR = the current state, DAIF masked.
extern "C" void entry_test_fake_irq(void *vector);
asm(R"(
	.text
	.p2align 2
	.globl	entry_test_fake_irq
entry_test_fake_irq:
	stp	x29, x30, [sp, #-16]!
	mov	x29, sp
	mrs	x1, daif
	mrs	x2, nzcv
	orr	x1, x1, x2
	mrs	x2, CurrentEL
	orr	x1, x1, x2
	orr	x1, x1, #1
	msr	spsr_el1, x1
	adr	x2, 1f
	msr	elr_el1, x2
	msr	daifset, #0xf
	br	x0
1:	ldp	x29, x30, [sp], #16
	ret
)");

namespace {

struct {
	int depth;
	u64 sp[2];
	u64 pc[2];
	bool irqs_masked;
	unsigned long trace[16];
	struct trace_buffer tb;
} irq_seen;

void *irq_vector(void) { return arm64_vectors + 0x280; }

u64 current_sp(void)
{
	u64 sp;
	__asm__ __volatile__("mov %0, sp" : "=r"(sp));
	return sp;
}

void test_irq_handler(struct pt_regs *regs)
{
	int d = irq_seen.depth++;
	if (d < 2) {
		irq_seen.sp[d] = current_sp();
		irq_seen.pc[d] = regs->pc;
	}
	if (d == 0) {
		irq_seen.irqs_masked = arch_irqs_disabled();
		irq_seen.tb = {0, ARRAY_SIZE(irq_seen.trace), irq_seen.trace, 0};
		save_stack_trace(&irq_seen.tb);
		dump_backtrace(nullptr, nullptr);
		// An interrupt on the IRQ stack stays there.
		entry_test_fake_irq(irq_vector());
	}
}

} // namespace

// An IRQ on the task's stack runs its handler on this CPU's IRQ stack with
// IRQs masked; one that arrives on the IRQ stack does not switch again; the
// interrupted code resumes where it was, and a trace taken in the handler
// runs through the exception frame into the interrupted function.
static void irq_entry_and_stack_switch(struct ktest *t)
{
	unsigned long irq_lo = (unsigned long)this_cpu_read(irq_stack_ptr), irq_hi = irq_lo + IRQ_STACK_SIZE;

	irq_seen = {};
	// The interrupt controller's handler is lent to the test with real
	// interrupts (the timer's) held off, and given back.
	unsigned long flags;
	local_irq_save(flags);
	void (*saved_handler)(struct pt_regs *) = arch_irq_handler;
	arch_irq_handler = test_irq_handler;
	ktest_log::start();
	entry_test_fake_irq(irq_vector());
	ktest_log::stop();
	arch_irq_handler = saved_handler;
	local_irq_restore(flags);

	KT_EXPECT_EQ(t, irq_seen.depth, 2);
	KT_EXPECT(t, irq_seen.irqs_masked);
	// The handler starts at the top of the IRQ stack.
	KT_EXPECT(t, irq_seen.sp[0] > irq_lo && irq_seen.sp[0] <= irq_hi);
	KT_EXPECT(t, irq_hi - irq_seen.sp[0] < 0x1000);
	KT_EXPECT(t, irq_seen.sp[1] >= irq_lo && irq_seen.sp[1] < irq_seen.sp[0] - S_FRAME_SIZE);
	KT_EXPECT(t, irq_seen.pc[0] > (u64)entry_test_fake_irq &&
	                 irq_seen.pc[0] < (u64)entry_test_fake_irq + 0x80);

	bool interrupted_in_trace = false;
	for (unsigned int i = 0; i < irq_seen.tb.nr_entries; i++)
		interrupted_in_trace |= irq_seen.trace[i] == irq_seen.pc[0];
	KT_EXPECT(t, interrupted_in_trace);
	KT_EXPECT(t, ktest_log::in_order("Call trace:\n", "Exception stack(0x"));
	KT_EXPECT(t, ktest_log::in_order("Exception stack(0x", "entry_test_fake_irq+"));
}

// --- context switch ----------------------------------------------------------------

namespace {

alignas(THREAD_ALIGN) u8 thread_b_stack[THREAD_SIZE];
struct task_struct thread_b;
int thread_b_marker;

struct {
	struct task_struct *task;
	void *arg;
	u64 sp;
	int runs;
} thread_b_seen;

} // namespace

extern "C" int entry_test_thread_fn(void *arg)
{
	thread_b_seen.task = current;
	thread_b_seen.arg = arg;
	thread_b_seen.sp = current_sp();
	thread_b_seen.runs++;
	arm64_cpu_switch_to(&thread_b, &init_task);
	for (;;)
		cpu_relax();
}

// A new kernel thread first runs the fork return, which calls its function
// with its argument on its own stack with SP_EL0 naming it; switching back
// returns the previous task and restores the first task's registers.
static void context_switch_and_first_run(struct ktest *t)
{
	volatile u64 callee_saved = 0x5eed;

	thread_b = {};
	lockdep_init_task(&thread_b);
	thread_b.stack = thread_b_stack;
	thread_b.addr_limit = KERNEL_DS;
	struct arm64_cpu_context *ctx = &thread_b.thread.saved_context;
	ctx->x19 = (u64)entry_test_thread_fn;
	ctx->x20 = (u64)&thread_b_marker;
	ctx->sp = (u64)task_pt_regs(&thread_b);
	ctx->pc = (u64)arm64_ret_from_fork;

	// A new task starts with the two preemption levels of the switch that
	// first runs it (the scheduler's and its run-queue lock's).
	thread_b.preempt_count = 2;

	thread_b_seen = {};
	// As the scheduler switches: interrupts masked and this CPU's run-queue
	// lock held, handed over to the new thread, whose fork return releases
	// it (the validator sees it leave this task at the switch). The thread
	// switches back with interrupts enabled; the scheduler masks them again.
	struct rq *rq = this_rq();
	int on_cpu = init_task.on_cpu;
	unsigned long flags;
	local_irq_save(flags);
	raw_spin_lock(&rq->lock);
	lock_release(&rq->lock.dep_map, 1, _THIS_IP_);
	struct task_struct *prev = arm64_cpu_switch_to(&init_task, &thread_b);
	local_irq_disable();
	// The lock's preemption level went with the lock; the new thread's
	// switch-in marked this task as off its CPU.
	preempt_count_sub(1);
	init_task.on_cpu = on_cpu;
	local_irq_restore(flags);

	KT_EXPECT(t, prev == &thread_b);
	KT_EXPECT(t, current == &init_task);
	KT_EXPECT_EQ(t, thread_b_seen.runs, 1);
	KT_EXPECT(t, thread_b_seen.task == &thread_b);
	KT_EXPECT(t, thread_b_seen.arg == &thread_b_marker);
	KT_EXPECT(t, thread_b_seen.sp > (u64)thread_b_stack &&
	                 thread_b_seen.sp < (u64)task_pt_regs(&thread_b));
	KT_EXPECT_EQ(t, callee_saved, 0x5eed);
	// The saved context of the first task points back into this test.
	KT_EXPECT(t, init_task.thread.saved_context.sp > (u64)init_stack &&
	                 init_task.thread.saved_context.sp < (u64)init_stack_top);
}

static int entry_setup(void)
{
	arm64_debug_traps_setup();
	return user_mode_map();
}

static const struct ktest_case entry_cases[] = {
	KTEST_CASE(syscalls_from_el0),
	KTEST_CASE(syscalls_from_el0_traced),
	KTEST_CASE(return_work_loop),
	KTEST_CASE(el0_brk_and_undef_hooks),
	KTEST_CASE(el0_abort_addresses),
	KTEST_CASE(trapped_system_instructions),
	KTEST_CASE(irq_entry_and_stack_switch),
	KTEST_CASE(context_switch_and_first_run),
};
static const struct ktest_suite entry_suite __used __section(".ktest.suites") __aligned(8) = {
	"entry", entry_cases, ARRAY_SIZE(entry_cases), entry_setup};
