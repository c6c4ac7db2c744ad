// The architecture's trap handlers and the hook lists other code registers on.
#pragma once

#include <zorva/types.h>
#include <zorva/compiler.h>

struct pt_regs;

// Undefined-instruction hook: matches when (instruction & instr_mask) ==
// instr_val and (pstate & pstate_mask) == pstate_val; the handler returns 0
// when it handled the instruction.
struct undef_hook {
	struct list_head node;
	u32 instr_mask;
	u32 instr_val;
	u64 pstate_mask;
	u64 pstate_val;
	int (*fn)(struct pt_regs *regs, u32 instr);
};

__BEGIN_C
void undef_hook_add(struct undef_hook *hook);
__END_C
