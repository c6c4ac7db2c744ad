// Walking the frame-record chain: each function pushes {caller's frame
// pointer, return address} and points x29 at it; every exception entry links
// its saved frame into the chain.
#pragma once

#include <zorva/types.h>
#include <zorva/compiler.h>
#include <zorva/percpu.h>
#include <asm/frame.h>

struct task_struct;
struct pt_regs;

struct unwind_state {
	u64 fp;
	u64 pc;
	s32 graph;  // index into the task's function-graph return stack
};

__BEGIN_C
// Each CPU's interrupt stack (64 KiB) and overflow stack (4 KiB): per-CPU
// variables.
DECLARE_PER_CPU(void *, irq_stack_ptr);
DECLARE_PER_CPU(unsigned long[OVERFLOW_STACK_SIZE / sizeof(unsigned long)], overflow_stack);

int frame_unwind_step(struct task_struct *task, struct unwind_state *frame);
void frame_walk(struct task_struct *task, struct unwind_state *frame,
                int (*fn)(struct unwind_state *frame, void *data), void *data);
void dump_backtrace(struct pt_regs *regs, struct task_struct *task);
void arm64_show_stack(struct task_struct *task, unsigned long *sp);
unsigned long profile_pc(struct pt_regs *regs);

bool on_task_stack(struct task_struct *task, unsigned long sp);
bool on_irq_stack(unsigned long sp);
bool on_overflow_stack(unsigned long sp);
bool on_accessible_stack(struct task_struct *task, unsigned long sp);

// The exception entry text: a return address there means the next frame
// record sits inside a saved register frame.
extern char __exception_text_start[], __exception_text_end[];
__END_C

static inline bool in_exception_text(unsigned long addr)
{
	return addr >= (unsigned long)__exception_text_start && addr < (unsigned long)__exception_text_end;
}

// Marks the calling function as the outermost frame for debuggers: the entry
// code enters it with a zero frame record (x29 = x30 = 0), and its unwind
// information says so (the return address is undefined), so a debugger's
// back-trace ends there instead of unwinding into address 0. Emits no
// instruction; the kernel's own walk stops at the zero record. It must be
// the function's first statement: the clobbers keep the compiler from
// computing anything of the next statement before it (only nothing is live
// there), so the mark covers every address after the prologue.
#define frame_mark_outermost()                                                         \
	__asm__ volatile(".cfi_undefined x30" ::: "memory", "x0", "x1", "x2", "x3", "x4", "x5", \
	                 "x6", "x7", "x8", "x9", "x10", "x11", "x12", "x13", "x14", "x15", "x16",  \
	                 "x17")
