// Unwinding the frame-record chain: where a walk stops, saved traces of the
// current task, of another task and of an exception frame, the profiler's
// PC, and symbolic back-traces.
#include "ktest.h"
#include "log_capture.h"
#include <zorva/sched.h>
#include <zorva/spinlock.h>
#include <zorva/stacktrace.h>
#include <zorva/errno.h>
#include <asm/ptrace.h>
#include <asm/stacktrace.h>

namespace {

// A frame record: {caller's frame pointer, return address}.
struct alignas(16) record {
	u64 fp;
	u64 pc;
};

struct pcs {
	u64 pc[8];
	int n;
};

int collect(struct unwind_state *frame, void *data)
{
	auto *p = static_cast<pcs *>(data);
	if (p->n < 8)
		p->pc[p->n] = frame->pc;
	p->n++;
	return 0;
}

// Another task, with a stack of its own (64 KiB on a 128 KiB boundary).
alignas(THREAD_ALIGN) u8 other_stack[THREAD_SIZE];
struct task_struct other_task;

struct record *other_records(void)
{
	return (struct record *)(other_stack + THREAD_SIZE / 2);
}

void setup_other_task(void)
{
	other_task = {};
	other_task.stack = other_stack;
	atomic_set(&other_task.stack_refcount, 1);
	struct record *r = other_records();
	r[0] = {(u64)&r[1], 0x1100};
	r[1] = {0, 0};
	other_task.thread.saved_context.fp = (u64)&r[0];
	other_task.thread.saved_context.pc = 0x1000;
}

struct record global_record;

} // namespace

// The walk ends at the zero record of an entry from EL0 (or the boot entry),
// after reporting every frame above it.
static void walk_stops_at_zero_record(struct ktest *t)
{
	struct record rec[3];
	rec[0] = {(u64)&rec[1], 0x111};
	rec[1] = {(u64)&rec[2], 0x222};
	rec[2] = {0, 0};
	struct unwind_state frame = {(u64)&rec[0], 0x100, -1};
	pcs seen = {};

	frame_walk(current, &frame, collect, &seen);
	KT_EXPECT_EQ(t, seen.n, 3);
	KT_EXPECT_EQ(t, seen.pc[0], 0x100);
	KT_EXPECT_EQ(t, seen.pc[1], 0x111);
	KT_EXPECT_EQ(t, seen.pc[2], 0x222);
}

// A frame pointer that is misaligned or lies on no stack of the task ends
// the walk without being read.
static void bad_frame_pointers_end_walk(struct ktest *t)
{
	struct record rec[2];
	rec[0] = {(u64)&rec[1], 0x111};
	rec[1] = {0, 0};
	setup_other_task();
	u64 irq_top = (u64)this_cpu_read(irq_stack_ptr) + IRQ_STACK_SIZE;

	const struct {
		struct task_struct *task;
		u64 fp;
		int result;
	} cases[] = {
		{current, (u64)&rec[0], 0},
		{current, (u64)&rec[0] + 8, -EINVAL},               // misaligned
		{current, (u64)&global_record, -EINVAL},            // not a stack
		{current, 0xffff7ffffff00000UL, -EINVAL},           // unmapped
		{current, irq_top - 32, 0},                         // this CPU's IRQ stack
		{current, (u64)raw_cpu_ptr(&overflow_stack) + 64, 0},             // this CPU's overflow stack
		{&other_task, (u64)&other_records()[0], 0},
		{&other_task, (u64)&rec[0], -EINVAL},               // the current task's stack
		{&other_task, irq_top - 32, -EINVAL},               // not its IRQ stack
	};
	*(struct record *)(irq_top - 32) = {(u64)&rec[1], 0x333};
	*(struct record *)((u64)raw_cpu_ptr(&overflow_stack) + 64) = {(u64)&rec[1], 0x444};

	for (const auto &c : cases) {
		struct unwind_state frame = {c.fp, 0x100, -1};
		int r = frame_unwind_step(c.task, &frame);
		KT_EXPECT_EQ(t, r, c.result);
		if (r)
			KT_EXPECT_EQ(t, frame.fp, c.fp);
	}
}

// --- saved traces -------------------------------------------------------------------

extern "C" {
noinline void unwind_test_inner(struct trace_buffer *tb)
{
	save_stack_trace(tb);
	barrier();
}

noinline void unwind_test_outer(struct trace_buffer *tb)
{
	unwind_test_inner(tb);
	barrier();
}
}

namespace {
bool within(u64 addr, void (*fn)(struct trace_buffer *))
{
	return addr > (u64)fn && addr < (u64)fn + 0x80;
}
} // namespace

// A trace of the current task starts at the caller of save_stack_trace;
// skip drops entries; a trace that fits ends with all ones; a full buffer
// has no end mark.
static void save_trace_of_current(struct ktest *t)
{
	unsigned long e[16];
	struct trace_buffer tb = {0, 16, e, 0};

	unwind_test_outer(&tb);
	KT_EXPECT(t, tb.nr_entries >= 4);
	KT_EXPECT(t, within(e[0], unwind_test_inner));
	KT_EXPECT(t, within(e[1], unwind_test_outer));
	KT_EXPECT_EQ(t, e[tb.nr_entries - 1], ULONG_MAX);

	tb = {0, 16, e, 1};
	unwind_test_outer(&tb);
	KT_EXPECT(t, within(e[0], unwind_test_outer));

	tb = {0, 2, e, 0};
	unwind_test_outer(&tb);
	KT_EXPECT_EQ(t, tb.nr_entries, 2);
	KT_EXPECT(t, within(e[1], unwind_test_outer));
}

// Another task's trace starts from its saved context; a task whose stack is
// gone gives an empty trace and an empty back-trace.
static void save_trace_of_other_task(struct ktest *t)
{
	unsigned long e[8];
	struct trace_buffer tb = {0, 8, e, 0};

	setup_other_task();
	save_stack_trace_tsk(&other_task, &tb);
	KT_EXPECT_EQ(t, tb.nr_entries, 3);
	KT_EXPECT_EQ(t, e[0], 0x1000);
	KT_EXPECT_EQ(t, e[1], 0x1100);
	KT_EXPECT_EQ(t, e[2], ULONG_MAX);

	other_task.stack = nullptr;
	tb = {0, 8, e, 0};
	save_stack_trace_tsk(&other_task, &tb);
	KT_EXPECT_EQ(t, tb.nr_entries, 0);
	ktest_log::start();
	dump_backtrace(nullptr, &other_task);
	ktest_log::stop();
	KT_EXPECT(t, !ktest_log::contains("Call trace:"));
}

// A trace from an exception frame starts at the frame's PC.
static void save_trace_from_frame(struct ktest *t)
{
	struct record rec[2];
	rec[0] = {(u64)&rec[1], 0x555};
	rec[1] = {0, 0};
	struct pt_regs regs = {};
	regs.regs[29] = (u64)&rec[0];
	regs.pc = 0x500;
	unsigned long e[4];
	struct trace_buffer tb = {0, 4, e, 0};

	save_stack_trace_frame(&regs, &tb);
	KT_EXPECT_EQ(t, tb.nr_entries, 3);
	KT_EXPECT_EQ(t, e[0], 0x500);
	KT_EXPECT_EQ(t, e[1], 0x555);
	KT_EXPECT_EQ(t, e[2], ULONG_MAX);
}

// A profiling tick inside a lock function is charged to the first caller
// outside the lock functions.
static void profile_pc_skips_lock_functions(struct ktest *t)
{
	u64 in_lock = (u64)_raw_spin_lock + 4;
	u64 outside = (u64)profile_pc_skips_lock_functions + 8;
	struct record rec[3];
	rec[0] = {(u64)&rec[1], (u64)_raw_spin_unlock + 4};
	rec[1] = {(u64)&rec[2], outside};
	rec[2] = {0, 0};
	struct pt_regs regs = {};

	KT_EXPECT(t, in_lock_functions(in_lock));
	regs.pc = outside;
	KT_EXPECT_EQ(t, profile_pc(&regs), outside);

	regs.pc = in_lock;
	regs.regs[29] = (u64)&rec[0];
	KT_EXPECT_EQ(t, profile_pc(&regs), outside);

	// The chain ends inside the lock functions: no answer.
	rec[1] = {0, 0};
	KT_EXPECT_EQ(t, profile_pc(&regs), 0);
}

extern "C" noinline void unwind_test_backtrace_here(void)
{
	dump_backtrace(nullptr, nullptr);
	barrier();
}

// A back-trace names each function with its offset.
static void symbolic_backtrace(struct ktest *t)
{
	ktest_log::start();
	unwind_test_backtrace_here();
	ktest_log::stop();
	KT_EXPECT(t, ktest_log::in_order("Call trace:\n", "] dump_backtrace+"));
	KT_EXPECT(t, ktest_log::in_order("] dump_backtrace+", "] unwind_test_backtrace_here+"));
	KT_EXPECT(t, ktest_log::in_order("] unwind_test_backtrace_here+", "symbolic_backtrace"));
	KT_EXPECT(t, ktest_log::contains("[<"));
}

KTEST_SUITE(unwind, "unwind",
	KTEST_CASE(walk_stops_at_zero_record),
	KTEST_CASE(bad_frame_pointers_end_walk),
	KTEST_CASE(save_trace_of_current),
	KTEST_CASE(save_trace_of_other_task),
	KTEST_CASE(save_trace_from_frame),
	KTEST_CASE(profile_pc_skips_lock_functions),
	KTEST_CASE(symbolic_backtrace));
