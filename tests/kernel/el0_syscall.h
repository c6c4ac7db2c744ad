// System calls made from EL0 for the tests: one call with six arguments
// through a small user program, and a scratch area in the user stack page
// for the records the calls read and write.
#pragma once

#include <zorva/types.h>
#include "user_mode.h"

// Scratch user memory for call arguments (above the program's argument
// block, below the stack top).
#define EL0_SCRATCH_VA (USER_STACK_VA + 0x1000UL)
#define EL0_SCRATCH_SIZE 0x4000UL

// Maps the user pages (if not mapped); false on failure.
bool el0_begin(void);
void el0_end(void);
// Makes system call nr with the arguments from EL0 and returns its result.
long el0_syscall(unsigned int nr, u64 a0 = 0, u64 a1 = 0, u64 a2 = 0, u64 a3 = 0, u64 a4 = 0, u64 a5 = 0);
// Copies to and from the scratch area; the user address.
u64 el0_put(size_t offset, const void *data, size_t len);
void el0_get(size_t offset, void *data, size_t len);
