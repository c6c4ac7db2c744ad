// The saved register frame: every exception entry stores the interrupted
// context here, at the top of the kernel stack for entries from EL0. The
// entry code, signals, ptrace, the debuggers, perf and probes depend on its
// offsets, which <asm/frame.h> gives to the assembly code.
#pragma once

#include <asm/frame.h>
#include <asm/memory.h>

#ifndef __ASSEMBLY__
#include <zorva/types.h>
#include <zorva/compiler.h>

struct pt_regs {
	u64 regs[31];           // x0-x30 (x30 = link register)
	u64 sp;                 // SP_EL0 for EL0 entries, the pre-frame SP for EL1 entries
	u64 pc;                 // ELR
	u64 pstate;             // SPSR
	u64 entry_x0;           // x0 at system-call entry
	s32 syscall_nr;         // NO_SYSCALL for every non-system-call entry from EL0
	u32 unused0;
	u64 saved_limit;        // the task's address limit at an EL1 entry
	u64 unused1;
	u64 frame_record[2];    // {fp, pc}: links the frame into the frame-record chain
};

// The frame under its own name; `struct pt_regs` is what the rest of the
// kernel's interfaces pass.
typedef struct pt_regs arm64_saved_regs;

static_assert(sizeof(struct pt_regs) == S_FRAME_SIZE, "the frame is 320 bytes");
static_assert(__builtin_offsetof(struct pt_regs, regs[30]) == S_LR);
static_assert(__builtin_offsetof(struct pt_regs, sp) == S_SP);
static_assert(__builtin_offsetof(struct pt_regs, pc) == S_PC);
static_assert(__builtin_offsetof(struct pt_regs, pstate) == S_PSTATE);
static_assert(__builtin_offsetof(struct pt_regs, entry_x0) == S_ENTRY_X0);
static_assert(__builtin_offsetof(struct pt_regs, syscall_nr) == S_SYSCALLNO);
static_assert(__builtin_offsetof(struct pt_regs, saved_limit) == S_SAVED_LIMIT);
static_assert(__builtin_offsetof(struct pt_regs, frame_record) == S_STACKFRAME);

// PSTATE fields.
#define PSR_MODE_MASK 0x0000000fUL
#define PSR_MODE_EL0t 0x00000000UL
#define PSR_MODE_EL1h 0x00000005UL
#define PSR_MODE32_BIT 0x00000010UL
#define PSR_F_BIT 0x00000040UL
#define PSR_I_BIT 0x00000080UL
#define PSR_A_BIT 0x00000100UL
#define PSR_D_BIT 0x00000200UL
#define PSR_SS_BIT 0x00200000UL

static inline bool user_mode(const struct pt_regs *regs)
{
	return (regs->pstate & PSR_MODE_MASK) == PSR_MODE_EL0t;
}
static inline bool compat_user_mode(const struct pt_regs *regs)
{
	return (regs->pstate & (PSR_MODE32_BIT | PSR_MODE_MASK)) == (PSR_MODE32_BIT | PSR_MODE_EL0t);
}
static inline bool interrupts_enabled(const struct pt_regs *regs)
{
	return !(regs->pstate & PSR_I_BIT);
}
static inline unsigned long instruction_pointer(const struct pt_regs *regs) { return regs->pc; }

struct task_struct;

__BEGIN_C
// Register dump followed, for a kernel-mode frame, by the back-trace.
void show_regs(struct pt_regs *regs);
void arm64_dump_regs(struct pt_regs *regs);
void arm64_show_regs_backtrace(struct pt_regs *regs);
// The user frame of a task: at the top of its kernel stack.
struct pt_regs *task_pt_regs(struct task_struct *task);
__END_C
#endif
