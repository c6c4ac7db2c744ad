// Stack unwinding over the frame-record chain: back-traces for oops reports
// and dump_stack, saved traces for the lock validator and tracing, and the
// profiler's PC. Every frame pointer is checked against the stacks the task
// may use before it is read.
#include <zorva/kernel.h>
#include <zorva/printk.h>
#include <zorva/sched.h>
#include <zorva/kallsyms.h>
#include <zorva/stacktrace.h>
#include <zorva/spinlock.h>
#include <zorva/ftrace.h>
#include <zorva/errno.h>
#include <asm/ptrace.h>
#include <asm/stacktrace.h>
#include <asm/traps.h>
#include <asm/irqflags.h>

namespace {

bool in_range(unsigned long sp, unsigned long low, unsigned long size)
{
	return sp >= low && sp < low + size;
}

// Preemption is off: the IRQ stack seen now stays this CPU's.
bool preempt_off(void) { return preempt_count() != 0 || arch_irqs_disabled(); }

// The symbol text of an address ("name+0x1c/0x40"), for "%pS"-style lines.
void print_backtrace_entry(unsigned long where)
{
	char sym[KSYM_SYMBOL_LEN];
	sprint_symbol(sym, where);
	printk("[<%p>] %s\n", (void *)where, sym);
}

struct stack_trace_data {
	struct trace_buffer *trace;
	unsigned int no_sched_functions;
	unsigned int skip;
};

int trace_save_step(struct unwind_state *frame, void *d)
{
	auto *data = static_cast<struct stack_trace_data *>(d);
	struct trace_buffer *trace = data->trace;
	unsigned long addr = frame->pc;

	if (data->no_sched_functions && addr_in_sched_text(addr))
		return 0;
	if (data->skip) {
		data->skip--;
		return 0;
	}
	trace->entries[trace->nr_entries++] = addr;
	return trace->nr_entries >= trace->max_entries;
}

void end_trace(struct trace_buffer *trace)
{
	if (trace->nr_entries < trace->max_entries)
		trace->entries[trace->nr_entries++] = ULONG_MAX;
}

// For the current task the walk starts in this function's own frame; the
// skip count drops it and its caller (the save_stack_trace* entry), so the
// trace starts at whoever asked for it.
noinline __attribute__((disable_tail_calls)) void save_trace(struct task_struct *tsk,
                                                              struct trace_buffer *trace,
                                                              unsigned int nosched)
{
	struct stack_trace_data data = {trace, nosched, (unsigned int)trace->skip};
	struct unwind_state frame;

	if (!task_stack_get_ref(tsk))
		return;
	if (tsk != current) {
		frame.fp = tsk->thread.saved_context.fp;
		frame.pc = tsk->thread.saved_context.pc;
	} else {
		data.skip += 2;
		frame.fp = (u64)__builtin_frame_address(0);
		frame.pc = (u64)&save_trace;
	}
	frame.graph = -1;
	frame_walk(tsk, &frame, trace_save_step, &data);
	end_trace(trace);
	task_stack_release_ref(tsk);
}

} // namespace

extern "C" {

bool on_task_stack(struct task_struct *task, unsigned long sp)
{
	return in_range(sp, (unsigned long)task->stack, THREAD_SIZE);
}

bool on_irq_stack(unsigned long sp)
{
	unsigned long low = (unsigned long)this_cpu_read(irq_stack_ptr);
	return low && in_range(sp, low, IRQ_STACK_SIZE);
}

bool on_overflow_stack(unsigned long sp)
{
	return in_range(sp, (unsigned long)raw_cpu_ptr(&overflow_stack), OVERFLOW_STACK_SIZE);
}

// The task's stack; for the current task also this CPU's IRQ and overflow
// stacks.
bool on_accessible_stack(struct task_struct *task, unsigned long sp)
{
	if (on_task_stack(task, sp))
		return true;
	if (task != current)
		return false;
	return on_irq_stack(sp) || on_overflow_stack(sp);
}

int frame_unwind_step(struct task_struct *task, struct unwind_state *frame)
{
	unsigned long fp = frame->fp;

	if (!task)
		task = current;
	if (fp & 0xf)
		return -EINVAL;
	if (!on_accessible_stack(task, fp))
		return -EINVAL;

	frame->fp = READ_ONCE(*(u64 *)fp);
	frame->pc = READ_ONCE(*(u64 *)(fp + 8));

	// A return through the function-graph tracer's trampoline: the real
	// return address is on the task's return stack.
	frame->pc = ftrace_graph_ret_addr(task, &frame->graph, frame->pc);

	// The zero record of a user entry or of the boot entry ends the chain.
	if (!frame->fp && !frame->pc)
		return -EINVAL;
	return 0;
}

void frame_walk(struct task_struct *task, struct unwind_state *frame,
                int (*fn)(struct unwind_state *frame, void *data), void *data)
{
	for (;;) {
		if (fn(frame, data))
			break;
		if (frame_unwind_step(task, frame) < 0)
			break;
	}
}

__attribute__((disable_tail_calls)) void save_stack_trace(struct trace_buffer *trace)
{
	save_trace(current, trace, 0);
}

__attribute__((disable_tail_calls)) void save_stack_trace_tsk(struct task_struct *tsk,
                                                              struct trace_buffer *trace)
{
	save_trace(tsk, trace, 1);
}

void save_stack_trace_frame(struct pt_regs *regs, struct trace_buffer *trace)
{
	struct stack_trace_data data = {trace, 0, (unsigned int)trace->skip};
	struct unwind_state frame = {regs->regs[29], regs->pc, -1};

	frame_walk(current, &frame, trace_save_step, &data);
	end_trace(trace);
}

__attribute__((disable_tail_calls)) void dump_backtrace(struct pt_regs *regs,
                                                        struct task_struct *tsk)
{
	struct unwind_state frame;
	bool skip = regs != nullptr;

	pr_debug("%s(regs = %p tsk = %p)\n", "dump_backtrace", (void *)regs, (void *)tsk);

	if (!tsk)
		tsk = current;
	if (!task_stack_get_ref(tsk))
		return;

	if (tsk == current) {
		frame.fp = (u64)__builtin_frame_address(0);
		frame.pc = (u64)&dump_backtrace;
	} else {
		frame.fp = tsk->thread.saved_context.fp;
		frame.pc = tsk->thread.saved_context.pc;
	}
	frame.graph = -1;

	printk("Call trace:\n");
	for (;;) {
		// With a frame given, the entries up to the exception are the
		// handler's own; the faulting PC is in the frame, not in a record.
		if (!skip) {
			print_backtrace_entry(frame.pc);
		} else if (frame.fp == regs->regs[29]) {
			skip = false;
			print_backtrace_entry(regs->pc);
		}
		// A return address in the entry code: the record at fp is the one
		// in a saved register frame.
		if (in_exception_text(frame.pc)) {
			unsigned long stack = frame.fp - S_STACKFRAME;
			if (on_task_stack(tsk, stack) ||
			    (tsk == current && preempt_off() && on_irq_stack(stack)))
				arm64_dump_mem("", "Exception stack", stack, stack + S_FRAME_SIZE);
		}
		if (frame_unwind_step(tsk, &frame) < 0)
			break;
	}
	task_stack_release_ref(tsk);
}

void arm64_show_stack(struct task_struct *task, unsigned long *sp)
{
	dump_backtrace(nullptr, task);
	barrier();
}

// The PC a profiling tick is charged to: inside a lock function, its caller.
unsigned long profile_pc(struct pt_regs *regs)
{
	struct unwind_state frame = {regs->regs[29], regs->pc, -1};

	if (!in_lock_functions(regs->pc))
		return regs->pc;
	do {
		if (frame_unwind_step(nullptr, &frame) < 0)
			return 0;
	} while (in_lock_functions(frame.pc));
	return frame.pc;
}

}
