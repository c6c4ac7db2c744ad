// The architecture's part of the task record.
#pragma once

#include <zorva/types.h>
#include <asm/frame.h>

// The callee-saved state of a switched-out task, in the order the context
// switch stores it: x19-x28, the frame pointer, the stack pointer and the PC
// it resumes at.
struct arm64_cpu_context {
	u64 x19, x20, x21, x22, x23, x24, x25, x26, x27, x28;
	u64 fp;
	u64 sp;
	u64 pc;
};

struct arm64_thread {
	struct arm64_cpu_context saved_context;
	// The last user fault: its address and syndrome, for the signal frame.
	u64 fault_address;
	u64 fault_code;
};

static_assert(sizeof(struct arm64_cpu_context) == 13 * 8);
