// The saved register frame.
#pragma once
#include <zorva/types.h>
#include <zorva/compiler.h>

// The 320-byte frame every exception entry stores at the top of the kernel
// stack (for entries from EL0).
struct pt_regs {
	u64 regs[31];           // x0-x30 (x30 = link register)
	u64 sp;
	u64 pc;                 // ELR
	u64 pstate;             // SPSR
	u64 entry_x0;           // x0 at system-call entry
	s32 syscall_nr;
	u32 unused0;
	u64 saved_limit;        // the task's address limit at an EL1 entry
	u64 unused1;
	u64 frame_record[2];    // {fp, pc}
};
static_assert(sizeof(struct pt_regs) == 320, "the frame is 320 bytes");

// PSTATE fields.
#define PSR_MODE_MASK 0x0000000fUL
#define PSR_MODE_EL0t 0x00000000UL
#define PSR_MODE32_BIT 0x00000010UL

__BEGIN_C
void show_regs(struct pt_regs *regs);
__END_C
